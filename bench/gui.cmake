# Benchmarks of the desktop program, included by bench/CMakeLists.txt.
if(TARGET halvorn_gui)
  set(CMAKE_AUTOMOC ON)
  foreach(name memo start exchange body_limit format)
    add_executable(bench_gui_${name} ${CMAKE_CURRENT_LIST_DIR}/gui_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/gui_bench_support.h)
    target_link_libraries(bench_gui_${name} PRIVATE halvorn_gui Qt6::Test)
  endforeach()
endif()
