# Stages an install of the build tree and builds the consumer against it, once
# with find_package and once with pkg-config, then runs both and the installed
# tool. Run with cmake -P and BUILD_DIR, SOURCE_DIR, STAGE_DIR, CXX_COMPILER,
# CXX_FLAGS and GENERATOR set.

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(STEP_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${STAGE_DIR}/prefix)
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})

run_step("staged install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

run_step("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${STAGE_DIR}/build
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run_step("consumer build" ${CMAKE_COMMAND} --build ${STAGE_DIR}/build)
run_step("consumer run (CMake package)" ${STAGE_DIR}/build/consumer)

file(GLOB pcfile ${prefix}/*/pkgconfig/QELVizVoxels.pc ${prefix}/*/*/pkgconfig/QELVizVoxels.pc)
if(NOT pcfile)
  message(FATAL_ERROR "no QELVizVoxels.pc under ${prefix}")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run_step("pkg-config" pkg-config --cflags --libs QELVizVoxels)
string(STRIP "${STEP_OUTPUT}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
run_step("consumer build (pkg-config)" ${CXX_COMPILER} -std=c++17 ${extra} ${SOURCE_DIR}/main.cpp
  ${pcflags} -o ${STAGE_DIR}/consumer-pc)
get_filename_component(libdir ${pcdir} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run_step("consumer run (pkg-config)" ${STAGE_DIR}/consumer-pc)
unset(ENV{LD_LIBRARY_PATH})

if(EXISTS ${prefix}/bin/voxelize)
  # The OpenVDB export comes from a module the tool loads from beside the plug-in.
  run_step("installed tool" ${prefix}/bin/voxelize -q -o ${STAGE_DIR}/sample.hxb
    --vdb ${STAGE_DIR}/sample.vdb)
  if(NOT EXISTS ${prefix}/share/man/man1/voxelize.1)
    message(FATAL_ERROR "the tool's manual page was not installed")
  endif()
endif()
