#pragma once

namespace zv {

// How the players' web engine starts and draws: settings a program makes
// before its QApplication, and what the running platform allows.

// The engine draws its pages with Qt Quick. With Qt Quick on OpenGL, every
// window holding an engine view is composited through OpenGL, and on X
// servers without a GPU (Xvfb, remote displays on llvmpipe) the second such
// window of a process never reaches the screen: the library's main window
// beside the browser's stayed black. Programs that show engine views in more
// than one window call this before their QApplication, so that the engine
// draws in software and only the window with the preview is composited. A
// QT_QUICK_BACKEND already set wins.
void useSoftwareEngineDrawing();

// V8 optimises a WebAssembly function once it has done a small amount of
// work. Ruffle's start runs much of its 14 MB module briefly, and the
// optimising compiles that set off took the two processors from the start
// itself: the first movie of a process came about twice as late. With a far
// larger budget, start-up code stays on the baseline tier, while code that
// keeps busy (a movie's playback) is still optimised after some milliseconds
// of work. Must run before the QApplication is created; a --js-flags the user
// gives in QTWEBENGINE_CHROMIUM_FLAGS wins.
void deferWebAssemblyOptimisation();
inline constexpr char wasmTieringFlag[] = "--js-flags=--wasm-tiering-budget=300000000";

// Whether windows here can be composited through OpenGL at all. A platform
// may create OpenGL contexts and still have no OpenGL widgets: the offscreen
// platform makes GLX contexts when DISPLAY is set, and a QOpenGLWidget there
// ends the process. Only the windowing platforms that composite OpenGL
// widgets into their windows qualify, and only with a working context.
// Needs the QGuiApplication; the answer is kept for the process.
bool canComposite();

// Whether the engine's drawing widgets are composited into their window
// through OpenGL (Qt Quick on a hardware graphics interface).
bool engineDrawsThroughOpenGL();

} // namespace zv
