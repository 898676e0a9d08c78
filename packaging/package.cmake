# The Debian package (scripts/package runs cpack): the same install as a
# per-user one, under /usr, with the program folder /usr/<libdir>/zorvane,
# plus what only a system-wide install carries, in the component "system"
# that a plain `cmake --install` leaves out: the browser extension where
# Chromium and Firefox load it for every user (extension/CMakeLists.txt), the
# browsers' native-messaging manifests for every user, the command-line tools
# in /usr/bin, their manual pages, the icon, the copyright file and the
# changelog.
set(ZV_PACKAGE_PREFIX /usr)
set(zv_host "${ZV_PACKAGE_PREFIX}/${ZV_INSTALL_DIR}/zorvane-host")
set(zv_stage ${CMAKE_CURRENT_BINARY_DIR}/system)

configure_file(org.zorvane.host.chromium.json.in ${zv_stage}/chromium/org.zorvane.host.json @ONLY)
configure_file(org.zorvane.host.firefox.json.in ${zv_stage}/mozilla/org.zorvane.host.json @ONLY)
# Chromium reads its manifests for every user only from /etc. A file there
# would be a configuration file, which `apt remove` keeps: /etc holds links
# instead (which dpkg removes with the package) to the files in
# /usr/share/zorvane/chromium. The second link is the wrapper's fragment that
# lets Chromium load the extension beside others (chromium.d-zorvane.sh).
set(zv_chromium_share ${ZV_PACKAGE_PREFIX}/${CMAKE_INSTALL_DATADIR}/zorvane/chromium)
install(FILES ${zv_stage}/chromium/org.zorvane.host.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane/chromium COMPONENT system EXCLUDE_FROM_ALL)
install(FILES chromium.d-zorvane.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane/chromium
        COMPONENT system EXCLUDE_FROM_ALL)
file(MAKE_DIRECTORY ${zv_stage}/etc/native-messaging-hosts ${zv_stage}/etc/chromium.d)
file(CREATE_LINK ${zv_chromium_share}/org.zorvane.host.json ${zv_stage}/etc/native-messaging-hosts/org.zorvane.host.json SYMBOLIC)
# Sourced after Debian's "extensions" file: the name sorts after it.
file(CREATE_LINK ${zv_chromium_share}/chromium.d-zorvane.sh ${zv_stage}/etc/chromium.d/zorvane SYMBOLIC)
install(FILES ${zv_stage}/etc/native-messaging-hosts/org.zorvane.host.json
        DESTINATION /etc/chromium/native-messaging-hosts COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${zv_stage}/etc/chromium.d/zorvane DESTINATION /etc/chromium.d COMPONENT system EXCLUDE_FROM_ALL)
# Firefox looks in /usr/lib/mozilla, whatever the architecture's libdir.
install(FILES ${zv_stage}/mozilla/org.zorvane.host.json
        DESTINATION lib/mozilla/native-messaging-hosts COMPONENT system EXCLUDE_FROM_ALL)

# Commands in the PATH, linked to the program folder: the programs find
# their files through their real path.
set(zv_commands zorvane-capture zorvane-aria2 regsvr zorvane-hive zorvane-play)
file(MAKE_DIRECTORY ${zv_stage}/bin)
file(RELATIVE_PATH zv_from_bin ${ZV_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR} ${ZV_PACKAGE_PREFIX}/${ZV_INSTALL_DIR})
set(zv_links)
set(zv_manpages)
foreach(command ${zv_commands})
  file(CREATE_LINK ${zv_from_bin}/${command} ${zv_stage}/bin/${command} SYMBOLIC)
  list(APPEND zv_links ${zv_stage}/bin/${command})
  # Manual pages, gzipped without name or time stamp (reproducible).
  add_custom_command(OUTPUT ${zv_stage}/man/${command}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zv_stage}/man
    COMMAND sh -c "gzip -9n < '${CMAKE_CURRENT_SOURCE_DIR}/man/${command}.1' > '${zv_stage}/man/${command}.1.gz'"
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${command}.1 VERBATIM)
  list(APPEND zv_manpages ${zv_stage}/man/${command}.1.gz)
endforeach()
add_custom_command(OUTPUT ${zv_stage}/changelog.gz
  COMMAND sh -c "gzip -9n < '${CMAKE_CURRENT_SOURCE_DIR}/changelog' > '${zv_stage}/changelog.gz'"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/changelog VERBATIM)
add_custom_target(zorvane-package-files ALL DEPENDS ${zv_manpages} ${zv_stage}/changelog.gz)
install(FILES ${zv_links} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${zv_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT system EXCLUDE_FROM_ALL)
install(FILES zorvane.svg zorvane-play.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES copyright ${zv_stage}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvane
        COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorvane developers")
set(CPACK_PACKAGE_CONTACT "Zorvane developers <dev@zorvane.org>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${ZV_PACKAGE_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZV_PACKAGE_PREFIX})
# Everything a full install has except the per-user uninstall script, and
# the system-wide files.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs run or show besides the libraries they link: aria2 for
# the hand-off, the Chinese captions' font. (The web engine's helper process
# comes with the libraries' own dependencies.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "aria2, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_ENHANCES "chromium, firefox-esr, firefox")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "saves the Flash movies embedded in web pages")
# The synopsis comes from the summary; CPack indents these lines and marks
# the empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zorvane lists every Flash movie (.swf) of the page you are looking at, with
a proposed file name, previews the highlighted one with the Ruffle player,
keeps named target folders (favorites) and saves the ticked movies directly
over HTTP or hands them to a download manager (aria2). Its command line
archives a page's movies with every file they load, and zorvane-play plays
a saved movie or archive offline.

It is reached from the page context menu of its own browser, or from
Chromium and Firefox through the Zorvane extension, installed here for
every user together with its native-messaging host. The interface is in
Simplified Chinese.")
include(CPack)
