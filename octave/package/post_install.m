function post_install(desc)
% POST_INSTALL  Run by pkg install: puts each command's help text beside its
%   plug-in. pkg copies the plug-ins into the package's architecture folder
%   and the m-files into the package folder, but the host shows a plug-in's
%   help only from a .m file in the plug-in's own folder.
plugins = dir(fullfile(desc.archprefix, '*', 'dunvel_taperkit.mex'));
if isempty(plugins)
  error('dunvel: post_install: the compiled commands were not installed');
end
folder = plugins(1).folder;
texts = dir(fullfile('help', '*.m'));
for k = 1:numel(texts)
  [ok, message] = copyfile(fullfile('help', texts(k).name), folder);
  if ~ok
    error('dunvel: post_install: %s', message);
  end
end
end
