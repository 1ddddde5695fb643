# Holds a build tree's compile lines (compile_commands.json) to the
# project's flags, for the Python extension above all:
#   cmake -DCOMMANDS=<compile_commands.json> -DSOURCE_DIR=<repository>
#         [-DREFERENCE=<another compile_commands.json>] -P DunvelCheckCompileFlags.cmake
# Fails when
# - a unit of the libraries or of the Python package is compiled more than
#   once (a second list of sources, or a target that builds another's
#   sources again);
# - the binding unit python/src/_core.cpp is missing, lacks a flag that every
#   library unit carries (-ffp-contract=off, -fno-fast-math, warnings, -fPIC,
#   ...), or has other -O flags than a library unit;
# - the library units lack -ffp-contract=off or -fno-fast-math, or any unit
#   asks for fast-math or contraction;
# - with REFERENCE: a source compiled in both trees has other flags in one
#   than in the other (the per-file options, the build type's flags); only
#   the libraries' units and the binding unit are compared.
# The flags compared are the words of a compile line that start with -O, -W,
# -f, -m, -g, -D or -std=; paths, include folders and outputs are left out.

cmake_minimum_required(VERSION 3.20)

set(libraries libtaperkit filterengine lpsdplan liblpsd cppapi)
set(binding python/src/_core.cpp)
string(REPLACE ";" "|" once "${libraries};python")

# The flags of the libraries' and the package's units in tree <json_file>: sets
# <prefix>_files and <prefix>_flags_<file> in the caller.
function(read_compile_lines json_file prefix)
  if(NOT EXISTS ${json_file})
    message(FATAL_ERROR "no ${json_file}: configure with CMAKE_EXPORT_COMPILE_COMMANDS")
  endif()
  file(READ ${json_file} json)
  string(JSON count LENGTH "${json}")
  set(files "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    string(JSON command ERROR_VARIABLE no_command GET "${json}" ${i} command)
    if(no_command)
      message(FATAL_ERROR "${json_file}: entry ${i} (${file}) has no command")
    endif()
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    if(relative MATCHES "^\\.\\./")
      continue()
    endif()
    # Plug-in units (mexversion.cpp, a command built for two hosts) are
    # compiled once per target; the libraries' units and the binding's once.
    if(NOT relative MATCHES "^(${once})/")
      continue()
    endif()
    if(relative IN_LIST files)
      message(FATAL_ERROR "${json_file}: ${relative} is compiled more than once")
    endif()
    list(APPEND files ${relative})
    separate_arguments(words UNIX_COMMAND "${command}")
    list(FILTER words INCLUDE REGEX "^-(O|W|f|m|g|D|std=)")
    set(${prefix}_flags_${relative} "${words}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_files "${files}" PARENT_SCOPE)
endfunction()

read_compile_lines(${COMMANDS} tree)

if(NOT binding IN_LIST tree_files)
  message(FATAL_ERROR "${COMMANDS}: ${binding} is not compiled in this tree")
endif()
set(binding_flags ${tree_flags_${binding}})
set(binding_levels ${binding_flags})
list(FILTER binding_levels INCLUDE REGEX "^-O")

# The flags that every library unit carries: the project's own.
set(library_units "")
foreach(file ${tree_files})
  foreach(library ${libraries})
    if(file MATCHES "^${library}/")
      list(APPEND library_units ${file})
    endif()
  endforeach()
endforeach()
if(NOT library_units)
  message(FATAL_ERROR "${COMMANDS}: no unit of ${libraries} is compiled in this tree")
endif()
list(GET library_units 0 first)
set(common ${tree_flags_${first}})
foreach(file ${library_units})
  set(flags ${tree_flags_${file}})
  set(kept "")
  foreach(flag ${common})
    if(flag IN_LIST flags)
      list(APPEND kept ${flag})
    endif()
  endforeach()
  set(common ${kept})
  set(levels ${flags})
  list(FILTER levels INCLUDE REGEX "^-O")
  if(NOT levels STREQUAL binding_levels)
    message(FATAL_ERROR "${binding} is compiled with '${binding_levels}', ${file} with '${levels}'")
  endif()
endforeach()

foreach(flag -ffp-contract=off -fno-fast-math)
  if(NOT flag IN_LIST common)
    message(FATAL_ERROR "${COMMANDS}: not every library unit is compiled with ${flag}")
  endif()
endforeach()
set(missing "")
foreach(flag ${common})
  if(NOT flag IN_LIST binding_flags)
    list(APPEND missing ${flag})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${binding} is compiled without ${missing}, which every library unit has")
endif()

foreach(file ${library_units} ${binding})
  foreach(flag ${tree_flags_${file}})
    if(flag MATCHES "^-(ffast-math|Ofast|ffp-contract=(fast|on)|funsafe-math-optimizations|fassociative-math)$")
      message(FATAL_ERROR "${file} is compiled with ${flag}")
    endif()
  endforeach()
endforeach()

if(REFERENCE)
  read_compile_lines(${REFERENCE} reference)
  foreach(file ${binding} ${library_units})
    if(NOT file IN_LIST reference_files)
      message(FATAL_ERROR "${REFERENCE}: ${file} is not compiled in the reference tree")
    endif()
  endforeach()
  foreach(file ${library_units} ${binding})
    if(NOT tree_flags_${file} STREQUAL reference_flags_${file})
      message(FATAL_ERROR "${file} is compiled with\n  ${tree_flags_${file}}\nin ${COMMANDS}, with\n"
                          "  ${reference_flags_${file}}\nin ${REFERENCE}")
    endif()
  endforeach()
endif()

list(LENGTH tree_files count)
message(STATUS "${count} units checked; ${binding} carries the library units' flags: ${common}")
