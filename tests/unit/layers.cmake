# The include rule of docs/design.md: no product source includes a file of a layer above its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers.includes
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/include_layers.py ${CMAKE_SOURCE_DIR})
set_tests_properties(layers.includes PROPERTIES LABELS unit)
