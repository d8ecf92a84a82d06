# Compiler settings for the project's own targets: warnings are errors here,
# never for third-party headers (those come in as SYSTEM includes).
function(wendox_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough)
  # GCC 12 reports false -Wrestrict overlaps inside std::string concatenation in
  # optimised builds (GCC bug 105329, fixed in 13); everything else stays an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_STRICT_ITERATORS)
  # Qt's generated sources (moc, QML cache, type registration) are not ours:
  # once the target is complete, let them build without our warning flags.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _wendox_quiet_generated_sources ${target})")
endfunction()

function(_wendox_quiet_generated_sources target)
  # The QML cache of a module is compiled in a side target that inherits our options.
  if(TARGET ${target}_qmlcache)
    _wendox_quiet_generated_sources(${target}_qmlcache)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
    if(generated)
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w")
    endif()
  endforeach()
endfunction()

# A Qt Test executable registered with CTest under one area label.
#   wendox_add_test(NAME name AREA label SOURCES ... LIBS ...)
function(wendox_add_test)
  cmake_parse_arguments(T "" "NAME;AREA;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  wendox_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS ${T_AREA}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Basic;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# A subsystem of the client: one static library with one QML module
# (Wendox.<Name>), built on core. Its sources include across folders from
# client/ ("permissions/permissionrules.h").
#   wendox_add_subsystem(permissions URI Wendox.Permissions SOURCES ... QML_FILES ... [LIBS ...])
# gives the targets wendox_permissions and its plugin wendox_permissionsplugin.
function(wendox_add_subsystem name)
  cmake_parse_arguments(S "" "URI" "SOURCES;QML_FILES;LIBS" ${ARGN})
  string(REPLACE "." "/" uri_path "${S_URI}")
  qt_add_library(wendox_${name} STATIC)
  qt_add_qml_module(wendox_${name}
    URI ${S_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    QML_FILES ${S_QML_FILES}
    SOURCES ${S_SOURCES}
  )
  wendox_target_defaults(wendox_${name})
  target_include_directories(wendox_${name} PUBLIC ${PROJECT_SOURCE_DIR}/client)
  target_link_libraries(wendox_${name} PUBLIC wendox_core ${S_LIBS})
endfunction()
