# pip's build of the Python package from its folder alone, as on a fresh
# checkout, checked against the in-tree build:
#   cmake -DPYTHON=<env python> -DPACKAGE_DIR=<repository>/python -DWORK_DIR=<dir>
#         -DBUILD_TYPE=<in-tree build type> -DREFERENCE=<in-tree compile_commands.json>
#         -DSOURCE_DIR=<repository> -DCHECK_FLAGS=<DunvelCheckCompileFlags.cmake>
#         -P DunvelPipBuildTest.cmake
# pip builds a wheel offline without build isolation, its setup.py running
# CMake in a folder under WORK_DIR; the wheel must hold dunvel/_core; that
# module must give the bits of the module in the environment (built by the
# in-tree target); and pip's CMake tree must have compiled the libraries and
# the binding with the in-tree flags, each source once.

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/wheel ${WORK_DIR}/unpacked)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DUNVEL_CORE_MODULE
          DUNVEL_BUILD_TEMP=${WORK_DIR}/setuptools DUNVEL_BUILD_JOBS=2
          DUNVEL_CMAKE_ARGS=-DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          ${PYTHON} -m pip wheel --quiet --disable-pip-version-check --no-index
          --no-build-isolation --no-deps --wheel-dir ${WORK_DIR}/wheel ${PACKAGE_DIR}
  OUTPUT_FILE ${WORK_DIR}/pip.log ERROR_FILE ${WORK_DIR}/pip.log
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${WORK_DIR}/pip.log log)
  message(FATAL_ERROR "pip wheel failed (${status}):\n${log}")
endif()

file(GLOB wheels ${WORK_DIR}/wheel/dunvel-*.whl)
list(LENGTH wheels count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "pip made ${count} wheels: ${wheels}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${wheels}
  WORKING_DIRECTORY ${WORK_DIR}/unpacked RESULT_VARIABLE status)
file(GLOB modules ${WORK_DIR}/unpacked/dunvel/_core*.so)
if(NOT status EQUAL 0 OR NOT modules)
  message(FATAL_ERROR "the wheel ${wheels} holds no dunvel/_core module")
endif()

# The same spectrum and window from both modules, as hexadecimal bits.
set(probe [=[
import hashlib, sys
import numpy as np
import dunvel
where = sys.argv[1]
if not dunvel._core.__file__.startswith(where):
    sys.exit(f"dunvel._core came from {dunvel._core.__file__}, not from {where}")
x = np.random.default_rng(7).standard_normal(2**16)
x += np.sin(2 * np.pi * 0.1234 * np.arange(x.size))
parts = [dunvel.lpsd(x, 10.0, window="Kaiser", psll=200, jdes=150).pxx,
         dunvel.lpsd(x, 10.0, window="HFT248D", jdes=150).pxx,
         dunvel.window("Flattop", 1001, psll=150).samples]
print(hashlib.sha256(b"".join(np.ascontiguousarray(p).tobytes() for p in parts)).hexdigest())
]=])
file(WRITE ${WORK_DIR}/probe.py "${probe}")
get_filename_component(env_dir ${PYTHON} DIRECTORY)
get_filename_component(env_dir ${env_dir} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/unpacked
                ${PYTHON} ${WORK_DIR}/probe.py ${WORK_DIR}/unpacked
  OUTPUT_VARIABLE from_wheel ERROR_VARIABLE wheel_error RESULT_VARIABLE wheel_status)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH
                ${PYTHON} ${WORK_DIR}/probe.py ${env_dir}
  OUTPUT_VARIABLE from_env ERROR_VARIABLE env_error RESULT_VARIABLE env_status)
if(NOT wheel_status EQUAL 0 OR NOT env_status EQUAL 0)
  message(FATAL_ERROR "the probe failed:\nwheel: ${wheel_error}\nenvironment: ${env_error}")
endif()
if(NOT from_wheel STREQUAL from_env)
  message(FATAL_ERROR "the wheel's module gives other bits than the in-tree one: "
                      "${from_wheel} against ${from_env}")
endif()

file(GLOB_RECURSE trees ${WORK_DIR}/setuptools/*/compile_commands.json)
list(LENGTH trees count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one CMake tree under ${WORK_DIR}/setuptools, found: ${trees}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${trees} -DREFERENCE=${REFERENCE}
                -DSOURCE_DIR=${SOURCE_DIR} -P ${CHECK_FLAGS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pip's CMake tree does not compile with the in-tree flags")
endif()
message(STATUS "pip's wheel: ${wheels}")
