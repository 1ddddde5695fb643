% Every refused argument of the three plots: the error
% 'dunvel:plot:badArgument' with "<function>: ### <reason>." in the
% commands' style, raised before anything is drawn (no figure opens).

plot_toolkit();
randn('state', 2);
u = randn(2^14, 1);
y = filter(0.2, [1 -0.8], u) + 0.1 * randn(2^14, 1);
[Pxx, f, info] = dunvel_lpsd(u, 10, 'Jdes', 60);
[P3, f3, info3] = dunvel_lpsd([u, y, u + y], 10, 'Jdes', 60);
[H, fh, tf] = dunvel_lpsd_transfer(u, y, 10, 'Jdes', 60);
[Cxy, fc, ci] = dunvel_lpsd_coherence(u, y, 10, 'Jdes', 60);
nf = numel(f);
close all;
holder = figure();
lone_axes = axes('parent', holder);
a_figure = holder;

asd = @(varargin) dunvel_plot_asd(varargin{:});
bode = @(varargin) dunvel_plot_bode(varargin{:});
coherence = @(varargin) dunvel_plot_coherence(varargin{:});
cases = {
  % the call                                            what the message says
  @() asd(f, Pxx),                                      'usage: h = dunvel_plot_asd(f, Pxx, info'
  @() asd([f, f], Pxx, info),                           'f must be a real vector of frequencies'
  @() asd(f + 1i, Pxx, info),                           'f must be a real vector of frequencies'
  @() asd(f(2:end), Pxx, info),                         sprintf('Pxx has %d values and f %d frequencies: they must be as many', nf, nf - 1)
  @() asd(f3, P3(2:end, :), info3),                     sprintf('Pxx must have one row per frequency of f (%d rows), not %d', numel(f3), numel(f3) - 1)
  @() asd(f, 'abc', info),                              'Pxx must be a numeric vector, or a matrix with one channel per column'
  @() asd(f, Pxx + 1i, info),                           'Pxx must be real'
  @() asd(f, Pxx, []),                                  'info must be the structure of intervals that dunvel_lpsd returns third'
  @() asd(f, Pxx, rmfield(info, 'upper')),              'info has no field ''upper'': pass the third output of dunvel_lpsd'
  @() asd(f, Pxx, rmfield(info, {'lower', 'upper'})),   'info has no field ''lower'', ''upper'''
  @() asd(f3, P3, info),                                sprintf('info.lower must be %d-by-3, one value per frequency and channel, not %d-by-1', numel(f3), nf)
  @() asd(f, Pxx, setfield(info, 'lower', 'low')),      'info.lower must be real numbers'
  @() asd(f, Pxx, info, 'Parent', 12345),               '''Parent'' must be an axes handle'
  @() asd(f, Pxx, info, 'Parent', a_figure),            '''Parent'' must be an axes handle'
  @() asd(f3, P3, info3, 'Labels', {'a', 'b'}),         '''Labels'' must be a cell of 3 text(s), one per channel'
  @() asd(f, Pxx, info, 'Labels', {1}),                 '''Labels'' must be a cell of 1 text(s), one per channel'
  @() asd(f, Pxx, info, 'Unit', 3),                     '''Unit'' must be a text'
  @() asd(f, Pxx, info, 'FrequencyUnit', {'Hz'}),       '''FrequencyUnit'' must be a text'
  @() asd(f, Pxx, info, 'Band', 'yes'),                 '''Band'' must be true or false'
  @() asd(f, Pxx, info, 'Band', [true true]),           '''Band'' must be true or false'
  @() asd(f, Pxx, info, 'Colour', 'r'),                 'unknown option ''Colour''; the options are ''Parent'', ''Unit'', ''FrequencyUnit'', ''Labels'', ''Band'''
  @() asd(f, Pxx, info, 'Unit'),                        'options come in name/value pairs (1 arguments after info)'
  @() asd(f, Pxx, info, 3, 4),                          'argument 4 must be an option name'
  @() bode(fh, H),                                      'usage: h = dunvel_plot_bode(f, H, info'
  @() bode(fh(2:end), H, tf),                           'H has'
  @() bode(fh, H, rmfield(tf, 'phase_upper')),          'info has no field ''phase_upper'': pass the third output of dunvel_lpsd_transfer'
  @() bode(fh, H, info),                                'info has no field ''mag_lower'', ''mag_upper'', ''phase_lower'', ''phase_upper'''
  @() bode(fh, H, tf, 'Parent', lone_axes),             '''Parent'' must be 2 axes handles'
  @() bode(fh, H, tf, 'Parent', [lone_axes, a_figure]), '''Parent'' must be 2 axes handles'
  @() bode(fh, H, tf, 'InputUnit', {}),                 '''InputUnit'' must be a text'
  @() bode(fh, H, tf, 'OutputUnit', 1),                 '''OutputUnit'' must be a text'
  @() bode(fh, [H, H], tf),                             'info.mag_lower must be'
  @() coherence(fc, Cxy),                               'usage: h = dunvel_plot_coherence(f, C, info'
  @() coherence(fc, Cxy + 1i, ci),                      'C must be real'
  @() coherence(fc(2:end), Cxy, ci),                    'C has'
  @() coherence(fc, Cxy, rmfield(ci, 'dof')),           'info has no field ''dof'': pass the third output of dunvel_lpsd_coherence'
  @() coherence(fc, Cxy, rmfield(ci, 'confidence')),    'info has no field ''confidence'''
  @() coherence(fc, Cxy, setfield(ci, 'confidence', 2)), 'info.confidence must be a level between 0 and 1'
  @() coherence(fc, Cxy, 'info'),                       'info must be the structure that dunvel_lpsd_coherence returns third, or []'
  @() coherence(fc, Cxy, ci, 'Threshold', 2),           '''Threshold'' must be true or false'
  @() coherence(fc, Cxy, ci, 'Band', true),             'unknown option ''Band'''
};
names = {'dunvel_plot_asd', 'dunvel_plot_bode', 'dunvel_plot_coherence'};
for k = 1:rows(cases)
  call = func2str(cases{k, 1});
  caller = names{find(cellfun(@(short) strncmp(call, ['@() ', short, '('], numel(short) + 4), ...
                              {'asd', 'bode', 'coherence'}))};
  drawn = numel(findobj(0));
  refused = false;
  try
    cases{k, 1}();
  catch err
    refused = true;
    assert(strcmp(err.identifier, 'dunvel:plot:badArgument'), '%s: identifier %s', call, err.identifier);
    prefix = [caller, ': ### '];
    assert(strncmp(err.message, prefix, numel(prefix)) && err.message(end) == '.', ...
           '%s: %s', call, err.message);
    assert(~isempty(strfind(err.message, cases{k, 2})), '%s: %s', call, err.message);
  end
  assert(refused, '%s was not refused', call);
  assert(numel(findobj(0)) == drawn, '%s drew before it refused', call);
end
close all;
