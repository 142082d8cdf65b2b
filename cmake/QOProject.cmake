# Shared build pieces: JUCE compiled once, warning flags, and helpers for tests,
# benchmarks and fuzz targets.

find_package(JUCE 7.0.5 CONFIG REQUIRED)   # Debian's config is ExactVersion
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# ---- JUCE modules compiled once, linked by every JUCE-using target ----------------------
# QO_JUCE_BASE_LIBRARY names a libjuce_base.a that another build tree of this source made with the same JUCE
# settings: this tree then links it instead of compiling the modules again. The modules are never instrumented
# (see below), so the sanitizer build links the Release build's library and saves their compile.
set(QO_JUCE_BASE_LIBRARY "" CACHE FILEPATH "libjuce_base.a of another build tree to link instead of compiling JUCE")
set(qo_juce_modules juce::juce_audio_utils juce::juce_audio_processors juce::juce_audio_formats
    juce::juce_opengl juce::juce_cryptography juce::juce_analytics)
set(qo_juce_system_libs juce::pkgconfig_JUCE_IMG_LINUX_DEPS juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
if(QO_JUCE_BASE_LIBRARY)
  if(NOT EXISTS "${QO_JUCE_BASE_LIBRARY}")
    message(FATAL_ERROR "QO_JUCE_BASE_LIBRARY: no such file: ${QO_JUCE_BASE_LIBRARY}")
  endif()
  # The compiled form is still declared, never built: its usage requirements are the ones to hand on.
  set(qo_juce_compiled qo_juce_base_compiled)
else()
  set(qo_juce_compiled juce_base)
endif()
add_library(${qo_juce_compiled} STATIC)
target_link_libraries(${qo_juce_compiled}
  PRIVATE ${qo_juce_modules}
          juce::juce_recommended_config_flags   # -O3 in Release, which the build type gives our code anyway
  PUBLIC  ${qo_juce_system_libs})
target_compile_definitions(${qo_juce_compiled}
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
  INTERFACE $<TARGET_PROPERTY:${qo_juce_compiled},COMPILE_DEFINITIONS>)
target_include_directories(${qo_juce_compiled} INTERFACE $<TARGET_PROPERTY:${qo_juce_compiled},INCLUDE_DIRECTORIES>)
set_target_properties(${qo_juce_compiled} PROPERTIES
  VISIBILITY_INLINES_HIDDEN ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
if(QO_SANITIZE OR QO_FUZZ)
  # JUCE's modules are built without instrumentation: instrumented, its largest translation units
  # take many minutes each. Our code stays instrumented, and the sanitizer runtime still watches
  # every allocation JUCE makes.
  set_property(TARGET ${qo_juce_compiled} PROPERTY COMPILE_OPTIONS "")
endif()
if(QO_JUCE_BASE_LIBRARY)
  set_target_properties(qo_juce_base_compiled PROPERTIES EXCLUDE_FROM_ALL ON)
  list(TRANSFORM qo_juce_modules PREPEND "$<LINK_ONLY:" OUTPUT_VARIABLE qo_juce_link_only)
  list(TRANSFORM qo_juce_link_only APPEND ">")
  add_library(juce_base INTERFACE)
  target_link_libraries(juce_base INTERFACE "${QO_JUCE_BASE_LIBRARY}" ${qo_juce_link_only} ${qo_juce_system_libs})
  target_compile_definitions(juce_base INTERFACE $<TARGET_PROPERTY:qo_juce_base_compiled,COMPILE_DEFINITIONS>)
  target_include_directories(juce_base INTERFACE $<TARGET_PROPERTY:qo_juce_base_compiled,INCLUDE_DIRECTORIES>)
endif()

# ---- the framework's GUI headers, parsed once for the libraries whose sources mostly draw ----------------
# A source that includes them spends about two thirds of its compile parsing them again. A precompiled header
# fits only code compiled with the same options and at least the same definitions: the libraries that reuse it
# are static libraries on juce_base with no options of their own (qo_use_juce_gui_pch). The fuzz build, made
# with another compiler, parses them as before.
if(NOT QO_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/qo_juce_gui_pch.cpp "// Compiles the precompiled header of qo_juce_gui_pch.\n")
  add_library(qo_juce_gui_pch OBJECT ${CMAKE_BINARY_DIR}/qo_juce_gui_pch.cpp)
  target_link_libraries(qo_juce_gui_pch PRIVATE juce_base)
  target_precompile_headers(qo_juce_gui_pch PRIVATE <juce_gui_basics/juce_gui_basics.h>)
endif()
function(qo_use_juce_gui_pch target)
  if(NOT QO_FUZZ)
    target_precompile_headers(${target} REUSE_FROM qo_juce_gui_pch)
  endif()
endfunction()

# qo_unity(<target>...): the target's sources are compiled several to a translation unit, so the headers they
# share (the framework's above all) are parsed once for each batch instead of once for each source. A source's
# file-local names share one scope with its batch: it keeps them apart from its neighbours' (no two sources of a
# target define the same name in their anonymous namespaces). A source with options or definitions of its own, or
# one that opens a namespace or defines a macro for the rest of its file (a using-directive or #define at the
# start of a line), which would reach the sources after it, is compiled on its own.
set(QO_UNITY_PRODUCT_BATCH 8 CACHE STRING "Product sources compiled to one translation unit (0: each on its own)")
function(qo_unity)
  if(QO_UNITY_PRODUCT_BATCH LESS_EQUAL 0)
    return()
  endif()
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QO_UNITY_PRODUCT_BATCH})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "\\.cpp$")
        if(NOT IS_ABSOLUTE "${source}")
          set(source "${source_dir}/${source}")
        endif()
        if(EXISTS "${source}")
          file(STRINGS "${source}" reaching REGEX "^(using namespace |#[ \t]*define )")
          if(reaching)
            set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# ---- project warning flags (not applied to juce_base) ---------------------------------
add_library(qo_warnings INTERFACE)
target_compile_options(qo_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Werror)

# qo_test_code_options(<target>): what the tests' own code is compiled with. In Release it is -Og: the product code
# it calls keeps -O3, and test code optimised further only costs build time. In the sanitizer build test code
# leaves out the three undefined-behaviour checks that cost most to compile (null pointers, which the address
# checks stop at as well, alignment and dynamic types); the product code keeps every check. The test programs
# and the header they share (tests/CMakeLists.txt) take the same options, or the header would not fit.
function(qo_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Og>)
  if(QO_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment,vptr)
  endif()
endfunction()

# qo_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [LOCKS ...] [TIMEOUT <seconds>] [JUCE] [SCREEN])
#   One GoogleTest executable registered with CTest. JUCE tests get the shared test
#   main with a message manager (tests/support/JuceTestMain.cpp). SCREEN marks a program whose tests are about
#   what a user sees and does in windows (pixels, layouts, input events, menus): the sanitizer build leaves it
#   out, since the Release run checks all of that. A test that reads outside input, runs or ends a thread, ends
#   an object while work is pending or touches audio never goes in a SCREEN program, even when it opens a window
#   as a means: the sanitizer pass runs those too, under Xvfb; a file holding both kinds is split. A test's own
#   code is compiled as qo_test_code_options says. Executables are named test_<folder>[_<area>]; every test
#   carries its top folder under tests/ as a label (ctest -L synthlib), plus any LABELS given. LOCKS names
#   resources outside the process that its tests use (CTest RESOURCE_LOCK), so ctest -j never runs two of their
#   users at once. A framework assertion, a leak report or a thread the framework killed after its stop time-out
#   fails the test. TIMEOUT replaces the run's default time-out for tests whose work is long by design.
function(qo_add_gtest name)
  cmake_parse_arguments(T "JUCE;SCREEN" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qo_test_support qo_warnings)
  # A test program is linked at a fixed address: started once for each test, it would otherwise relocate every
  # pointer of the whole instrument at each start (a million of them in the sanitizer build).
  target_link_options(${name} PRIVATE -no-pie)
  qo_test_code_options(${name})
  # A program's test sources are compiled as one translation unit (QO_UNITY_BATCH): the templates they share (the
  # test framework's assertions, the framework's containers and strings) are then made once. So a test file keeps
  # its helpers' names apart from its neighbours' (a namespace of its own), and -Wsubobject-linkage, which takes an
  # included file for a header, is off.
  if(QO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QO_UNITY_BATCH})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # The fuzz build builds and runs no unit tests; the sanitizer build no window tests.
  if(QO_FUZZ OR (QO_SANITIZE AND T_SCREEN))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(T_JUCE)
    target_link_libraries(${name} PRIVATE qo_juce_test_main juce_base)
    # The framework's and the test framework's headers come parsed from the one header the JUCE tests share;
    # it was made with the instrument's definitions, so every JUCE test program is compiled with them.
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:QOBeta,INTERFACE_COMPILE_DEFINITIONS>)
    target_precompile_headers(${name} REUSE_FROM qo_juce_test_pch)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(props FAIL_REGULAR_EXPRESSION "JUCE Assertion failure|Leaked objects detected|killing thread by force")
  # Every test carries its top folder's label through its directory; a property value of the tests can hold
  # one item only (gtest_discover_tests flattens the property pairs once more, and a second item would become
  # a property name), so the one label of their own and the one lock are checked to be single.
  file(RELATIVE_PATH rel_dir ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" rel_parts "${rel_dir}")
  list(GET rel_parts 0 top_folder)
  get_property(directory_labels DIRECTORY PROPERTY LABELS)
  if(NOT top_folder IN_LIST directory_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${top_folder})
  endif()
  list(REMOVE_ITEM T_LABELS ${top_folder})
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: one label of its own at most (${T_LABELS})")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS})
  endif()
  # x_input: the tests move the pointer, type or take the focus. Each then runs on an X screen of its own
  # (its clipboard too), which other test processes' windows cannot reach, so no lock is needed between
  # them. x_clipboard alone: the tests share the run's screen and take turns with its clipboard.
  if("x_input" IN_LIST T_LOCKS)
    if(NOT T_JUCE)
      message(FATAL_ERROR "${name}: only tests with the JUCE test main can run on an X screen of their own")
    endif()
    list(APPEND props ENVIRONMENT "QO_OWN_X_SCREEN=${CMAKE_SOURCE_DIR}/scripts/own-x-screen.sh")
    list(REMOVE_ITEM T_LOCKS x_input x_clipboard)
  endif()
  list(LENGTH T_LOCKS lock_count)
  if(lock_count GREATER 1)
    message(FATAL_ERROR "${name}: one lock at most (${T_LOCKS})")
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK ${T_LOCKS})
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# qo_add_bench(<name> SOURCES ... LIBS ...)
function(qo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark qo_warnings)
endfunction()

# qo_add_fuzzer(<name> SOURCES ... LIBS ...) builds only with -DQO_FUZZ=ON (clang). Every target of the
# build is listed, one "<name> <executable>" a line, in <build>/tests/fuzz/fuzz-targets.txt for
# tests/fuzz/run_fuzzers.sh (written once the whole project is read, so no folder's targets are missed).
function(qo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(QO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY QO_FUZZ_TARGETS ${name})
  endif()
endfunction()

function(qo_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY QO_FUZZ_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets)
    string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests/fuzz/fuzz-targets.txt CONTENT "${lines}")
endfunction()
if(QO_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qo_write_fuzz_target_list)
endif()
