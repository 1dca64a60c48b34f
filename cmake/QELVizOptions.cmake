# Build settings shared by every target of the project.
#
# qelviz_warnings: warnings for all our code (tests and tools included).
# qelviz_strict:   what library and platform code additionally needs: no fused
#                  multiply-add contraction (the octant placement, the cube tests
#                  and the normal packing are defined in plain IEEE single
#                  precision) and no exceptions.

add_library(qelviz_warnings INTERFACE)
target_compile_options(qelviz_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wdouble-promotion -Wcast-align -Wnull-dereference
  $<$<BOOL:${QELVIZ_WERROR}>:-Werror>)

add_library(qelviz_strict INTERFACE)
target_compile_options(qelviz_strict INTERFACE -ffp-contract=off -fno-exceptions)
target_link_libraries(qelviz_strict INTERFACE qelviz_warnings)

# Tests and tools keep exceptions (GoogleTest needs them) but still must not
# contract: they recompute reference values that have to match bit for bit.
add_library(qelviz_exact INTERFACE)
target_compile_options(qelviz_exact INTERFACE -ffp-contract=off)
target_link_libraries(qelviz_exact INTERFACE qelviz_warnings)

# float-cast-overflow is named on its own: GCC leaves it out of "undefined",
# and a float out of an integer's range is what damaged files feed the casts.
if(QELVIZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # The sanitizers' extra branches make GCC see "maybe uninitialized" members
  # inside the standard library (std::function in std::regex); it is noise there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Coverage for libFuzzer on every target, and the sanitizers that turn a
# silent fault into a crash the fuzzer keeps; the fuzz binaries themselves
# link libFuzzer (tests/fuzz).
if(QELVIZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # A Windows host loads plug-ins by their plain module name, QELVizVoxels.dll.
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  # A DLL exports only what the export macros mark: without this, a module that
  # marks nothing would export every symbol, the static C++ runtime included.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--exclude-all-symbols>")
endif()
