# One program variant per call: its own build-time settings, its own output folder.

# Writes a C++ source that defines the settings in namespace `settings` and adds it to
# `target`. Arguments: NAME VALUE pairs, e.g. AppName "Kerovandel" Version "1.0".
function(add_settings_source target)
  set(body "// Generated: build-time settings of ${target}.\n#include <string_view>\nnamespace settings {\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND body "extern const std::string_view ${name};\nconst std::string_view ${name} = \"${value}\";\n")
  endwhile()
  string(APPEND body "}  // namespace settings\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/settings/${target}_settings.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${body}" @ONLY)
  target_sources(${target} PRIVATE "${file}")
endfunction()

# In a variant function: settings not given take the cache values; the output folder defaults
# to one named after the target.
macro(_variant_defaults)
  foreach(s ${ARGN})
    if(NOT DEFINED V_${s})
      set(V_${s} "${${s}}")
    endif()
  endforeach()
  if(NOT V_OUTPUT_DIR)
    set(V_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  endif()
endmacro()

# add_updater_variant(target [OUTPUT_DIR dir] [APP_NAME v] [APP_EXE v] [UPDATE_ENV v] [UPDATE_HOST v])
# builds updater.exe in OUTPUT_DIR; unset settings take the cache values.
function(add_updater_variant target)
  cmake_parse_arguments(V "" "OUTPUT_DIR;APP_NAME;APP_EXE;UPDATE_ENV;UPDATE_HOST" "" ${ARGN})
  _variant_defaults(APP_NAME APP_EXE UPDATE_ENV UPDATE_HOST)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/updater/updater/main.cpp)
  add_settings_source(${target}
    AppName "${V_APP_NAME}" AppExe "${V_APP_EXE}" Env "${V_UPDATE_ENV}" UpdateHost "${V_UPDATE_HOST}")
  target_link_libraries(${target} PRIVATE updater_core)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME updater RUNTIME_OUTPUT_DIRECTORY "${V_OUTPUT_DIR}")
endfunction()

# add_launcher_variant(target [OUTPUT_DIR dir] [APP_NAME v] [APP_VERSION v])
# builds launcher.exe (GUI subsystem, with its icon and manifest) in OUTPUT_DIR.
function(add_launcher_variant target)
  cmake_parse_arguments(V "" "OUTPUT_DIR;APP_NAME;APP_VERSION" "" ${ARGN})
  _variant_defaults(APP_NAME APP_VERSION)
  file(GLOB launcher_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/launcher/launcher/*.cpp)
  add_executable(${target} WIN32 ${launcher_sources})
  if(TARGET launcher_resources)
    target_link_libraries(${target} PRIVATE launcher_resources)
  endif()
  add_settings_source(${target} AppName "${V_APP_NAME}" Version "${V_APP_VERSION}")
  target_link_libraries(${target} PRIVATE updater_utils)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME launcher RUNTIME_OUTPUT_DIRECTORY "${V_OUTPUT_DIR}")
endfunction()
