# The package download's driver (test_download.py, bench/run.sh): drivers/download_driver.exe.
add_executable(download_driver ${CMAKE_CURRENT_LIST_DIR}/download_driver.cpp)
add_settings_source(download_driver AppName "TestApp" AppExe "testapp.exe" Env "test" UpdateHost "127.0.0.1:1")
target_link_libraries(download_driver PRIVATE updater_core)
set_target_properties(download_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/e2e/drivers")
