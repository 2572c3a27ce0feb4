# The Windows program: SorvantTraylet.exe in bin/ with everything it loads
# beside it, so that the folder runs as it is. tools/package-windows.sh makes
# the zip and the setup program of it.
set_target_properties(sorvant-traylet PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME SorvantTraylet)
set(TRAYLET_ICON ${PROJECT_SOURCE_DIR}/resources/windows/sorvant-traylet.ico)
set(TRAYLET_MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/traylet.manifest)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/traylet.rc.in ${CMAKE_BINARY_DIR}/traylet.rc @ONLY)
target_sources(sorvant-traylet PRIVATE ${CMAKE_BINARY_DIR}/traylet.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/traylet.rc PROPERTIES OBJECT_DEPENDS "${TRAYLET_ICON};${TRAYLET_MANIFEST}")

add_subdirectory(hooklib)

set(folder ${CMAKE_BINARY_DIR}/bin)
set(libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
set(plugins Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QSchannelBackendPlugin)
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
set(TRAYLET_QT_BIN ${qt_bin} CACHE INTERNAL "The cross-built Qt's DLLs")
get_filename_component(TRAYLET_QT_PLUGINS ${qt_bin}/../plugins ABSOLUTE CACHE)
set(copies)
foreach(library ${libraries})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${library}> ${folder}/)
endforeach()
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_bin}/${runtime} ${folder}/)
endforeach()
list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRAYLET_CURL_DLL} ${folder}/)
foreach(plugin ${plugins})
    get_target_property(type ${plugin} QT_PLUGIN_TYPE)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/${type}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}> ${folder}/${type}/)
endforeach()
add_custom_command(TARGET sorvant-traylet POST_BUILD ${copies} VERBATIM)
