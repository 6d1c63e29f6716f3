# Shared target set-up: warnings, sanitizers, test and benchmark helpers, the window modules' QML modules.

function(qm_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QM_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QM_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${QM_SANITIZE})
    if(QM_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The sanitizers change GCC 12's inlining, and with it two flow warnings turn false: "may be used
      # uninitialized" in the moves of disengaged std::optional and std::variant members and in
      # libstdc++'s <regex> compiler, and "mismatched allocation function" at the operator delete of
      # Boost.Asio's coroutine frames (GCC bug 109224). They are shown but do not fail this build; the
      # normal build, which compiles the same code, still fails on them.
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized -Wno-error=mismatched-new-delete)
    endif()
  endif()
endfunction()

# qm_add_module(NAME qm_x SOURCES a.cpp ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One static library per module; include paths are rooted at src/ ("state/settings.hpp").
function(qm_add_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  qm_target_options(${M_NAME})
endfunction()

# qm_add_gtest(NAME test_x SOURCES ... DEPS ... [LABELS ...] [NETNS] [TIMEOUT s] [ENV k=v ...]
#              [SUITES Suite[=suffix] ...])
# The test's folder adds the label program or core (tests/CMakeLists.txt); the test's name is its target's.
# SUITES runs each listed test suite of the binary in a process of its own, as the test test_x_<suffix>
# (default: the suite's name in lower case; the first keeps the name test_x): a whole program runs once
# per process, as Qt's application object and its animation timers are made once per process.
# NETNS runs the binary inside a private network namespace (tests/support/netns-run);
# where namespaces are unavailable the wrapper exits 77 and ctest reports the test as skipped.
function(qm_add_gtest)
  cmake_parse_arguments(T "NETNS" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS;ENV;SUITES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  # Paths of the build come from qm_test_paths (support/build_paths.hpp), never from compile definitions:
  # a definition naming the checkout would make every object differ between clones.
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} qm_test_paths GTest::gtest GTest::gmock GTest::gtest_main)
  qm_target_options(${T_NAME})
  set(command $<TARGET_FILE:${T_NAME}>)
  if(T_NETNS)
    target_link_libraries(${T_NAME} PRIVATE qm_netns_guard)
    set(command ${PROJECT_SOURCE_DIR}/tests/support/netns-run $<TARGET_FILE:${T_NAME}>)
    list(APPEND T_LABELS netns)
  endif()
  set(tests)
  if(T_SUITES)
    foreach(item IN LISTS T_SUITES)
      string(REPLACE "=" ";" parts "${item}")
      list(GET parts 0 suite)
      list(LENGTH parts count)
      if(count GREATER 1)
        list(GET parts 1 suffix)
      else()
        string(TOLOWER "${suite}" suffix)
      endif()
      if(tests)
        set(test_name ${T_NAME}_${suffix})
      else()
        set(test_name ${T_NAME})
      endif()
      add_test(NAME ${test_name} COMMAND ${command} --gtest_filter=${suite}.*)
      list(APPEND tests ${test_name})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${command})
    list(APPEND tests ${T_NAME})
  endif()
  if(T_NETNS)
    set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  if(folder IN_LIST QM_PROGRAM_TEST_FOLDERS)
    list(APPEND T_LABELS program)
  elseif(folder IN_LIST QM_CORE_TEST_FOLDERS AND NOT "program" IN_LIST T_LABELS)
    list(APPEND T_LABELS core)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output;${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# qm_add_qmltest(NAME test_x DIR qml-test-folder [DEPS ...] [IMPORTS dir ...])
# A Qt Quick Test runner over the tst_*.qml files of DIR, offscreen.
function(qm_add_qmltest)
  cmake_parse_arguments(T "" "NAME;DIR;MAIN" "DEPS;IMPORTS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN ${PROJECT_SOURCE_DIR}/tests/support/qml_test_main.cpp)
  endif()
  add_executable(${T_NAME} ${T_MAIN})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} Qt6::QuickTest Qt6::Quick Qt6::Qml)
  qm_target_options(${T_NAME})
  set(import_args)
  foreach(dir IN LISTS T_IMPORTS)
    list(APPEND import_args -import ${dir})
  endforeach()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} -input ${T_DIR} ${import_args})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 180 LABELS qml
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output")
endfunction()

# qm_add_bench(NAME bench_x SOURCES ... DEPS ...): a Google Benchmark target (not run by ctest).
function(qm_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qm_target_options(${B_NAME})
endfunction()

# Adds every sub-folder of <parent> that has its own CMakeLists.txt, so adding a module needs no edit
# elsewhere. Grouping folders (src/feed, src/net, ...) call qm_add_children(.) for their own sub-folders.
function(qm_add_children parent)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# qm_qml_module_files(<target> <folder>): the QML, scripts and pictures of <folder> (an absolute path; pictures
# also in its sub-folders), as <target>_qml_files and <target>_resources, each aliased by its path inside
# <folder>, so that the module bundles them at its own resource folder whatever the source layout.
function(qm_qml_module_files target folder)
  file(GLOB qml_files CONFIGURE_DEPENDS ${folder}/*.qml ${folder}/*.js)
  file(GLOB_RECURSE resources CONFIGURE_DEPENDS ${folder}/*.svg ${folder}/*.png)
  foreach(file IN LISTS qml_files resources)
    file(RELATIVE_PATH alias ${folder} ${file})
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${alias})
  endforeach()
  set(${target}_qml_files ${qml_files} PARENT_SCOPE)
  set(${target}_resources ${resources} PARENT_SCOPE)
endfunction()

# qm_add_window_qml_module(<target> URI Quillmarsh.<Name> [QML_DIR dir])
# A window module's own QML module on its library <target>: the QML_ELEMENT types of its sources with the
# QML, scripts and pictures of QML_DIR (default: the folder's qml/), bundled at qrc:/qm/qml/Quillmarsh/<Name>/,
# the window's root file named after the module (<Name>.qml: create_program_window finds it by that name;
# the settings window, whose host makes it, names its file).
# Its qmldir, qmltypes and a copy of its files go to <build>/qml/Quillmarsh/<Name>, the linter's import
# path. Whatever links <target> has the module's types registered before QML first imports it, whether or
# not it calls the module's code (a QML test of the window alone).
function(qm_add_window_qml_module target)
  cmake_parse_arguments(Q "" "URI;QML_DIR" "" ${ARGN})
  if(NOT Q_QML_DIR)
    set(Q_QML_DIR ${CMAKE_CURRENT_SOURCE_DIR}/qml)
  endif()
  string(REPLACE "." "/" module_path ${Q_URI})
  qm_qml_module_files(${target} ${Q_QML_DIR})
  qt_add_qml_module(${target}
    URI ${Q_URI}
    VERSION 1.0
    NO_PLUGIN
    NO_CACHEGEN
    RESOURCE_PREFIX /qm/qml
    OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/${module_path}
    QML_FILES ${${target}_qml_files}
    RESOURCES ${${target}_resources}
    DEPENDENCIES QtQuick Quillmarsh.Ui)
  # The generated registration is a static object of the library, linked only when something refers to
  # it: every program that links the library, directly or not, is told to link it (its function's
  # symbol, void qml_register_types_<URI with underscores>(), as the compiler names it).
  string(REPLACE "." "_" register qml_register_types_${Q_URI})
  string(LENGTH ${register} length)
  target_link_options(${target} INTERFACE "LINKER:--undefined=_Z${length}${register}v")
endfunction()

# qm_embed_bytes(OUTPUT var NAMESPACE ns [INCLUDE header] FILES path ...)
# Compiles files into the program: for each file a generated source defining
# `std::span<const std::uint8_t> ns::NAME()` over its bytes, NAME the file's name with every character
# outside [A-Za-z0-9_] turned into "_" (click_a.wav: click_a_wav). The sources are appended to var, for
# the module's SOURCES; INCLUDE is the header (rooted at src/) that declares the functions.
function(qm_embed_bytes)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE;INCLUDE" "FILES" ${ARGN})
  set(script ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake)
  set(sources ${${E_OUTPUT}})
  foreach(file IN LISTS E_FILES)
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER "${name}" function)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAMESPACE=${E_NAMESPACE} -DFUNCTION=${function}
              -DINCLUDE=${E_INCLUDE} -P ${script}
      DEPENDS ${file} ${script}
      COMMENT "Embedding ${name}")
    list(APPEND sources ${out})
  endforeach()
  set(${E_OUTPUT} ${sources} PARENT_SCOPE)
endfunction()
