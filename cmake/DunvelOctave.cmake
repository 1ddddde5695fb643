# Finds GNU Octave for building plug-ins against Octave's own mex.h and for
# running Octave tests. Sets:
#   DUNVEL_OCTAVE_FOUND         TRUE when plug-ins can be built for Octave
#   DUNVEL_OCTAVE_INCLUDE_DIRS  the directories of Octave's mex.h
#   DUNVEL_OCTAVE_LIBRARIES     the libraries that resolve the host's operations
#   DUNVEL_OCTAVE_CLI           octave-cli, when installed (Octave tests)
# The option DUNVEL_OCTAVE=OFF turns all of it off.

set(DUNVEL_OCTAVE_FOUND FALSE)
if(DEFINED DUNVEL_OCTAVE AND NOT DUNVEL_OCTAVE)
  return()
endif()

find_program(DUNVEL_MKOCTFILE mkoctfile)
find_program(DUNVEL_OCTAVE_CLI octave-cli)

if(DUNVEL_MKOCTFILE AND NOT DEFINED DUNVEL_OCTAVE_INCFLAGS)
  foreach(var INCFLAGS OCTLIBDIR OCTAVE_LIBS)
    execute_process(COMMAND ${DUNVEL_MKOCTFILE} -p ${var}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(value "")
    endif()
    set(DUNVEL_OCTAVE_${var} "${value}" CACHE INTERNAL "mkoctfile -p ${var}")
  endforeach()
endif()

if(DUNVEL_MKOCTFILE AND DUNVEL_OCTAVE_INCFLAGS)
  # "-I/a -I/b" -> /a;/b, and the same for "-lx -ly"
  separate_arguments(incflags UNIX_COMMAND "${DUNVEL_OCTAVE_INCFLAGS}")
  set(DUNVEL_OCTAVE_INCLUDE_DIRS "")
  foreach(flag ${incflags})
    if(flag MATCHES "^-I(.+)$")
      get_filename_component(dir "${CMAKE_MATCH_1}" ABSOLUTE)
      list(APPEND DUNVEL_OCTAVE_INCLUDE_DIRS "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES DUNVEL_OCTAVE_INCLUDE_DIRS)
  separate_arguments(libflags UNIX_COMMAND "${DUNVEL_OCTAVE_OCTAVE_LIBS}")
  set(DUNVEL_OCTAVE_LIBRARIES "")
  set(libraries_found TRUE)
  foreach(flag ${libflags})
    if(flag MATCHES "^-l(.+)$")
      set(lib ${CMAKE_MATCH_1})
      find_library(DUNVEL_OCTAVE_LIB_${lib} ${lib} HINTS ${DUNVEL_OCTAVE_OCTLIBDIR})
      if(DUNVEL_OCTAVE_LIB_${lib})
        list(APPEND DUNVEL_OCTAVE_LIBRARIES ${DUNVEL_OCTAVE_LIB_${lib}})
      else()
        set(libraries_found FALSE)
      endif()
    endif()
  endforeach()
  find_file(DUNVEL_OCTAVE_MEX_H mex.h PATHS ${DUNVEL_OCTAVE_INCLUDE_DIRS} NO_DEFAULT_PATH)
  if(DUNVEL_OCTAVE_MEX_H AND libraries_found)
    set(DUNVEL_OCTAVE_FOUND TRUE)
  endif()
endif()

if(NOT DUNVEL_OCTAVE_FOUND AND NOT DUNVEL_OCTAVE_NOTICE_SHOWN)
  message(STATUS "Octave (mkoctfile and mex.h) not found: Octave plug-ins are not built")
  set(DUNVEL_OCTAVE_NOTICE_SHOWN TRUE CACHE INTERNAL "")
endif()
