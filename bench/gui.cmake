# Benchmarks of the desktop program, included by bench/CMakeLists.txt.
if(TARGET halvorn_gui)
  set(CMAKE_AUTOMOC ON)
  add_executable(bench_gui_body_limit ${CMAKE_CURRENT_LIST_DIR}/gui_body_limit.cpp ${CMAKE_CURRENT_LIST_DIR}/gui_bench_support.h)
  target_link_libraries(bench_gui_body_limit PRIVATE halvorn_gui Qt6::Test)

  # The window under X11, timed from outside; bare_window is what its start is set against.
  find_package(X11)
  find_package(Threads REQUIRED)
  if(X11_FOUND AND X11_Xtst_FOUND AND X11_Xext_FOUND)
    add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
    target_link_libraries(bare_window PRIVATE Qt6::Widgets)
    add_executable(bench_window_x11 ${CMAKE_CURRENT_LIST_DIR}/window_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_probe.h
                                    ${CMAKE_CURRENT_LIST_DIR}/x11_manager.h)
    target_include_directories(bench_window_x11 PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_window_x11 PRIVATE X11::X11 X11::Xext X11::Xtst Threads::Threads)
    add_dependencies(bench_window_x11 halvorn-window bare_window)
    # Formatted Body of hostile shapes and a 36 MB listing's tree: the same
    # program with its own cases.
    add_executable(bench_gui_format ${CMAKE_CURRENT_LIST_DIR}/window_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_probe.h
                                    ${CMAKE_CURRENT_LIST_DIR}/x11_manager.h)
    target_compile_definitions(bench_gui_format PRIVATE HALVORN_WINDOW_PROGRAM="$<TARGET_FILE:halvorn-window>")
    target_include_directories(bench_gui_format PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_gui_format PRIVATE X11::X11 X11::Xext X11::Xtst Threads::Threads)
    add_dependencies(bench_gui_format halvorn-window)
    # The history panel with 500 entries: open, filter, select.
    add_executable(bench_history_x11 ${CMAKE_CURRENT_LIST_DIR}/history_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_probe.h)
    target_include_directories(bench_history_x11 PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_history_x11 PRIVATE halvorn_format X11::X11 X11::Xext X11::Xtst)
    add_dependencies(bench_history_x11 halvorn-window)
    # The Check Server window's longest event-loop gap during whole runs against Apache.
    add_executable(bench_checkserver_x11 ${CMAKE_CURRENT_LIST_DIR}/checkserver_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_manager.h)
    target_include_directories(bench_checkserver_x11 PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_checkserver_x11 PRIVATE halvorn_core X11::X11 X11::Xext X11::Xtst Threads::Threads)
    add_dependencies(bench_checkserver_x11 halvorn-window)
    # Compare of two 16 MiB multistatus answers, under openbox.
    add_executable(bench_compare_x11 ${CMAKE_CURRENT_LIST_DIR}/compare_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_wm.h
                                     ${CMAKE_CURRENT_LIST_DIR}/multistatus_pair.h)
    target_include_directories(bench_compare_x11 PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_compare_x11 PRIVATE halvorn_format X11::X11 X11::Xext X11::Xtst Threads::Threads)
    add_dependencies(bench_compare_x11 halvorn-window)
    # The cold start with an empty history and with 500 entries.
    add_executable(bench_history_start_x11 ${CMAKE_CURRENT_LIST_DIR}/history_start_x11.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/history_file.h ${CMAKE_CURRENT_LIST_DIR}/x11_wm.h)
    target_include_directories(bench_history_start_x11 PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_history_start_x11 PRIVATE halvorn_format X11::X11 X11::Xext X11::Xtst Threads::Threads)
    add_dependencies(bench_history_start_x11 halvorn-window)
  endif()
endif()
