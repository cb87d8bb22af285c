# The demo's round trip, run by CTest: the simulated scene in a fresh directory writes its
# recording and prints the command that reads it back; that command must print the same depth
# and registration figures. The simulated run's registration must also put the box's colour
# where its depth is: the right edges agree, and the left colour edge lies left of the depth
# edge by the parallax the demo prints (wall hidden from the colour camera behind the box).
#
#   cmake -DDEMO=<zq_demo> -DDIR=<scratch directory> -P round_trip.cmake
foreach(var DEMO DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "round_trip.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(run_demo out)
  execute_process(COMMAND "${DEMO}" ${ARGN} WORKING_DIRECTORY "${DIR}"
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zq_demo ${ARGN} exited with ${rc}\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

function(figures text out)
  string(REGEX MATCHALL "(depth|registration) figures: [^\n]*" lines "${text}")
  list(LENGTH lines n)
  if(NOT n EQUAL 3)
    message(FATAL_ERROR "expected the depth and the two registration figures lines in:\n${text}")
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

run_demo(simulated)
figures("${simulated}" simulated_figures)
if(NOT simulated MATCHES "read it back with\n  zq_demo ([^\n]*)")
  message(FATAL_ERROR "the simulated scene printed no command to read its recording:\n${simulated}")
endif()
separate_arguments(replay UNIX_COMMAND "${CMAKE_MATCH_1}")
# The outputs go beside OUT, named from it without its extension: OUT in a directory whose name
# has a dot, and no extension of its own, must keep them in that directory.
list(FIND replay replay.png out_index)
if(out_index LESS 0)
  message(FATAL_ERROR "the printed command names no replay.png: ${replay}")
endif()
list(REMOVE_AT replay ${out_index})
list(INSERT replay ${out_index} runs.v2/replay)
file(MAKE_DIRECTORY "${DIR}/runs.v2")
run_demo(replayed ${replay})
foreach(f replay replay_colour.png replay_registered_colour.png)
  if(NOT EXISTS "${DIR}/runs.v2/${f}")
    list(JOIN replay " " replay_text)
    message(FATAL_ERROR "zq_demo ${replay_text} wrote no runs.v2/${f}")
  endif()
endforeach()
figures("${replayed}" replayed_figures)
if(NOT simulated_figures STREQUAL replayed_figures)
  message(FATAL_ERROR "the recording read back gives other figures:\n"
                      "simulated: ${simulated_figures}\nread back: ${replayed_figures}")
endif()

if(NOT simulated MATCHES "depth columns ([0-9]+) to ([0-9]+), its colour in columns (-?[0-9]+) to (-?[0-9]+) \\(([0-9]+)\\.([0-9]) columns")
  message(FATAL_ERROR "no box edge figures in:\n${simulated}")
endif()
set(depth_left ${CMAKE_MATCH_1})
set(depth_right ${CMAKE_MATCH_2})
set(colour_left ${CMAKE_MATCH_3})
set(colour_right ${CMAKE_MATCH_4})
set(parallax ${CMAKE_MATCH_5})
if(CMAKE_MATCH_6 GREATER_EQUAL 5)
  math(EXPR parallax "${parallax} + 1")
endif()
math(EXPR expected_left "${depth_left} - ${parallax}")
math(EXPR left_off "${colour_left} - ${expected_left}")
math(EXPR right_off "${colour_right} - ${depth_right}")
foreach(off left_off right_off)
  if(${off} GREATER 1 OR ${off} LESS -1)
    message(FATAL_ERROR "the box's colour is registered off its depth: columns ${colour_left} to "
                        "${colour_right}, expected ${expected_left} to ${depth_right}")
  endif()
endforeach()
message(STATUS "round trip: ${replayed_figures}")
message(STATUS "box colour columns ${colour_left} to ${colour_right}, depth ${depth_left} to "
               "${depth_right}, parallax ${parallax}")
