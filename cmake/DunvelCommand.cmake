# Building commands as plug-ins, and registering Octave tests.
#
#   dunvel_add_command(<name> SOURCES <files> [LIBS <libs>]
#                      [SOURCE_DIR <dir>] [PLUGIN_DIR <dir>] [OCTAVE_DIR <dir>])
#     Builds <PLUGIN_DIR>/<name>.mexglx (target <name>_mexglx) against the
#     embedded host, and, when Octave is found, <OCTAVE_DIR>/<name>.mex
#     (target <name>_octave) against Octave's mex.h. SOURCES are relative to
#     SOURCE_DIR (default: commands/); commands/mexversion.cpp is added to
#     both. Nothing is built while the first source does not exist yet.
#     Defaults: PLUGIN_DIR = DUNVEL_PLUGIN_DIR, OCTAVE_DIR = DUNVEL_OCTAVE_DIR.
#     Both plug-ins export only mexFunction and mexVersion, under the symbol
#     version MEX (commands/mex.map), and must resolve every symbol at link.
#     The global property DUNVEL_PLUGIN_FILES lists every plug-in file made.
#     The Octave plug-in gets its help text, octave/help/<name>.m, beside it.
#     Octave plug-ins in the default OCTAVE_DIR are installed, with their
#     help texts, in share/dunvel/octave/.
#
#   dunvel_add_octave_test(<name> SCRIPT <file.m> [PATH <dirs>])
#     When octave-cli is found, a test that runs the script with the Octave
#     plug-ins (DUNVEL_OCTAVE_DIR), the repository's octave/ folder and the
#     PATH dirs on the path; any error in the script fails the test.
#
# Variables: DUNVEL_PLUGIN_DIR (<build>/plugins), DUNVEL_OCTAVE_DIR
# (<build>/octave), and those of DunvelOctave.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/DunvelOctave.cmake)

set(DUNVEL_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
set(DUNVEL_OCTAVE_DIR ${CMAKE_BINARY_DIR}/octave)
set(DUNVEL_COMMANDS_DIR ${PROJECT_SOURCE_DIR}/commands)
set(DUNVEL_MEX_MAP ${DUNVEL_COMMANDS_DIR}/mex.map)

# A build whose sanitizer runtime lives in the executable (clang's static
# runtime, as the fuzz harnesses use) turns this off: the plug-ins then find
# the runtime's symbols in the executable that loads them.
set(DUNVEL_PLUGIN_NO_UNDEFINED ON CACHE BOOL "Plug-ins must resolve every symbol at link")

function(_dunvel_plugin_link_rules target)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${DUNVEL_MEX_MAP}")
  if(DUNVEL_PLUGIN_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${DUNVEL_MEX_MAP})
endfunction()

function(dunvel_add_command name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE_DIR;PLUGIN_DIR;OCTAVE_DIR" "SOURCES;LIBS")
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR ${DUNVEL_COMMANDS_DIR})
  endif()
  if(NOT ARG_PLUGIN_DIR)
    set(ARG_PLUGIN_DIR ${DUNVEL_PLUGIN_DIR})
  endif()
  if(NOT ARG_OCTAVE_DIR)
    set(ARG_OCTAVE_DIR ${DUNVEL_OCTAVE_DIR})
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "dunvel_add_command(${name}): no SOURCES")
  endif()
  list(GET ARG_SOURCES 0 first)
  if(NOT EXISTS ${ARG_SOURCE_DIR}/${first})
    return()
  endif()

  set(sources "")
  foreach(src ${ARG_SOURCES})
    list(APPEND sources ${ARG_SOURCE_DIR}/${src})
  endforeach()
  list(APPEND sources ${DUNVEL_COMMANDS_DIR}/mexversion.cpp)

  # Embedded host: our mex.h, resolved by libmexhost.
  set(target ${name}_mexglx)
  add_library(${target} MODULE ${sources})
  target_include_directories(${target} PRIVATE ${ARG_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE mexhost ${ARG_LIBS} m)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mexglx"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_PLUGIN_DIR})
  _dunvel_plugin_link_rules(${target})
  set_property(GLOBAL APPEND PROPERTY DUNVEL_PLUGIN_FILES ${ARG_PLUGIN_DIR}/${name}.mexglx)

  # GNU Octave: its own mex.h (never ours), resolved by Octave's libraries.
  if(DUNVEL_OCTAVE_FOUND)
    set(target ${name}_octave)
    add_library(${target} MODULE ${sources})
    target_include_directories(${target} PRIVATE ${ARG_SOURCE_DIR})
    target_include_directories(${target} SYSTEM PRIVATE ${DUNVEL_OCTAVE_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${DUNVEL_OCTAVE_LIBRARIES} m)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
      LIBRARY_OUTPUT_DIRECTORY ${ARG_OCTAVE_DIR})
    _dunvel_plugin_link_rules(${target})
    set_property(GLOBAL APPEND PROPERTY DUNVEL_PLUGIN_FILES ${ARG_OCTAVE_DIR}/${name}.mex)
    # The command's help text (octave/help/<name>.m) goes beside the plug-in
    # when the plug-in is made, never without it (alone, the text would run
    # as an empty script): the host runs the plug-in and shows the text for
    # `help <name>`. A changed text relinks the plug-in, which copies it.
    set(help_text ${PROJECT_SOURCE_DIR}/octave/help/${name}.m)
    if(EXISTS ${help_text})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${help_text})
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${help_text} ${ARG_OCTAVE_DIR}/${name}.m)
    endif()
    # The commands are installed beside the m-files, for
    # addpath('<prefix>/share/dunvel/octave'); test builds elsewhere are not.
    if(ARG_OCTAVE_DIR STREQUAL DUNVEL_OCTAVE_DIR)
      install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_DATADIR}/dunvel/octave)
      if(EXISTS ${help_text})
        install(FILES ${help_text} DESTINATION ${CMAKE_INSTALL_DATADIR}/dunvel/octave)
      endif()
    endif()
  endif()
endfunction()

function(dunvel_add_octave_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SCRIPT" "PATH")
  if(NOT DUNVEL_OCTAVE_CLI OR NOT DUNVEL_OCTAVE_FOUND)
    return()
  endif()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(script_dir ${script} DIRECTORY)
  set(runner ${CMAKE_BINARY_DIR}/octave-tests/dunvel_octave_runner.m)
  file(WRITE ${runner} [=[
% Runs one Octave test script with the plug-ins and the host-side code on
% the path. Any error ends Octave with exit status 1, so the test fails.
% Arguments: the script, then the folders to put on the path.
dunvel_runner_args = argv();
for dunvel_runner_k = 2:numel(dunvel_runner_args)
  addpath(dunvel_runner_args{dunvel_runner_k});
end
dunvel_runner_failed = false;
try
  source(dunvel_runner_args{1});
catch dunvel_runner_err
  dunvel_runner_failed = true;
  fprintf(2, 'error: %s\n', dunvel_runner_err.message);
  for dunvel_runner_k = 1:numel(dunvel_runner_err.stack)
    fprintf(2, '    %s at line %d\n', dunvel_runner_err.stack(dunvel_runner_k).name, ...
            dunvel_runner_err.stack(dunvel_runner_k).line);
  end
end
exit(double(dunvel_runner_failed));
]=])
  add_test(NAME ${name}
    COMMAND ${DUNVEL_OCTAVE_CLI} --no-gui --norc --no-history --quiet
            ${runner} ${script} ${DUNVEL_OCTAVE_DIR} ${PROJECT_SOURCE_DIR}/octave ${ARG_PATH}
    WORKING_DIRECTORY ${script_dir})
  set_tests_properties(${name} PROPERTIES LABELS octave)
endfunction()
