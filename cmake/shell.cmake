# The desktop shell (GTK 3 + WebKitGTK 4.1), start-up, the embedded page and the executable.
# Included by CMakeLists.txt when QM_BUILD_SHELL is ON.

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The parts of the shell that need no GTK: asset serving, the bridge's checks, download names.
qm_component(qm_shell_core
  SOURCES
    src/shell/core/assets.cpp
    src/shell/core/bridge.cpp
    src/shell/core/bridge_pieces.cpp
    src/shell/core/context.cpp
    src/shell/core/downloads.cpp
    src/shell/core/navigation.cpp
  TESTS
    src/shell/core/assets_test.cpp
    src/shell/core/bridge_pieces_test.cpp
    src/shell/core/bridge_test.cpp
    src/shell/core/downloads_test.cpp
    src/shell/core/navigation_test.cpp
  LINK qm_core qm_platform PkgConfig::BROTLI
  TEST_LINK qm_icons)
qm_component(qm_shell
  SOURCES
    src/shell/gtk/webview_app.cpp
    src/shell/gtk/webview_keys.cpp
  TESTS
    src/shell/gtk/webview_keys_test.cpp
  LINK qm_shell_core PkgConfig::WEBKIT)
qm_component(qm_run
  SOURCES
    src/lib/start/run.cpp
    src/lib/start/run_context.cpp
    src/lib/start/run_entry.cpp
  TESTS
    src/lib/start/run_test.cpp
  LINK qm_shell qm_core qm_icons)
# The version is written once, as the project's; the context and the Windows version block
# take it from there.
target_compile_definitions(qm_run PRIVATE QM_VERSION="${PROJECT_VERSION}")

# --- the page and its asset table ----------------------------------------------------------
add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE qm_icons PkgConfig::BROTLI PkgConfig::SODIUM)
target_include_directories(embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)

set(QM_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(QM_PAGE_FILES
  ${QM_UI_DIR}/dist/index.html
  ${QM_UI_DIR}/dist/assets/index-EVnEIxMa.js
  ${QM_UI_DIR}/dist/assets/index-1zka1OCL.css)
file(GLOB_RECURSE qm_ui_sources CONFIGURE_DEPENDS
  ${QM_UI_DIR}/src/*.ts ${QM_UI_DIR}/src/*.tsx ${QM_UI_DIR}/src/*.css)
list(FILTER qm_ui_sources EXCLUDE REGEX "\\.(test|bench)\\.tsx?$")
# with-node.sh: on the Node.js the set-up chose, the machine's own or the fetched one.
# The terminal's pool lets Vite's own progress show as it goes.
add_custom_command(
  OUTPUT ${QM_PAGE_FILES}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-node.sh npm run build --silent
  WORKING_DIRECTORY ${QM_UI_DIR}
  DEPENDS ${qm_ui_sources} ${QM_UI_DIR}/index.html ${QM_UI_DIR}/package.json
          ${QM_UI_DIR}/vite.config.ts
  COMMENT "Building the page (npm run build in ui/)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(page DEPENDS ${QM_PAGE_FILES})

set(QM_ASSET_SOURCE ${CMAKE_BINARY_DIR}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${QM_ASSET_SOURCE}
  COMMAND embed_assets ${QM_ASSET_SOURCE} --digest /assets/index-EVnEIxMa.js
          /index.html=${QM_UI_DIR}/dist/index.html
          /assets/index-EVnEIxMa.js=${QM_UI_DIR}/dist/assets/index-EVnEIxMa.js
          /assets/index-1zka1OCL.css=${QM_UI_DIR}/dist/assets/index-1zka1OCL.css
          /icon.png=@icon
  DEPENDS embed_assets ${QM_PAGE_FILES}
  COMMENT "Embedding the page's files"
  VERBATIM)

add_executable(quillmere src/main.cpp ${QM_ASSET_SOURCE})
target_link_libraries(quillmere PRIVATE qm_run)

if(QM_BUILD_TESTS)
  # Key presses through the X server for the end-to-end tests (libxtst-dev comes with GTK's).
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
  add_executable(press_keys tests/support/press_keys.cpp)
  target_link_libraries(press_keys PRIVATE PkgConfig::XTST)

  # Without a display the shell cannot build the application: exit code 101.
  add_test(NAME quillmere_without_display
    COMMAND sh -c [=[out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>&1); code=$?; echo "$out"
                    [ "$code" -eq 101 ] && echo "$out" | grep -q "error while running the application"]=]
            sh $<TARGET_FILE:quillmere>)
endif()

# --- resources kept for a Windows build ------------------------------------------------------
# Nothing of a Windows build is attempted; the resource script is compiled in the tests only,
# with the icon file our own code writes and the version numbers CMake writes beside it.
add_executable(write_icon tools/write_icon.cpp)
target_link_libraries(write_icon PRIVATE qm_icons)
set(QM_ICON_DIR ${CMAKE_BINARY_DIR}/res)
file(CONFIGURE OUTPUT ${QM_ICON_DIR}/quillmere_version.h @ONLY CONTENT [[
// Written by CMake from the project's version.
#define QM_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define QM_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define QM_VERSION_PATCH @PROJECT_VERSION_PATCH@
#define QM_VERSION_TEXT "@PROJECT_VERSION@"
]])
add_custom_command(
  OUTPUT ${QM_ICON_DIR}/quillmere.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_ICON_DIR}
  COMMAND write_icon ${QM_ICON_DIR}/quillmere.ico
  DEPENDS write_icon
  COMMENT "Writing the Windows icon file"
  VERBATIM)
add_custom_target(windows_icon ALL DEPENDS ${QM_ICON_DIR}/quillmere.ico)

if(QM_BUILD_TESTS)
  find_program(QM_WINDRES x86_64-w64-mingw32-windres)
  if(QM_WINDRES)
    add_test(NAME windows_resources
      COMMAND bash ${CMAKE_SOURCE_DIR}/res/windows/check-resources.sh ${QM_WINDRES}
              ${CMAKE_SOURCE_DIR}/res/windows/quillmere.rc ${QM_ICON_DIR}
              ${CMAKE_BINARY_DIR}/res/check)
  else()
    message(STATUS "x86_64-w64-mingw32-windres not found: the Windows resource test is left out")
  endif()
endif()
