# Finds the OpenCV modules the library uses. Debian's per-module development packages ship
# headers and libraries but no OpenCVConfig.cmake (that comes with the full libopencv-dev),
# so fall back to locating them directly and wrapping them as imported targets.
macro(zq_find_opencv)
  set(ZQ_OPENCV_TARGETS "")
  find_package(OpenCV QUIET COMPONENTS ${ARGN})
  if(OpenCV_FOUND)
    foreach(m ${ARGN})
      list(APPEND ZQ_OPENCV_TARGETS opencv_${m})
    endforeach()
  else()
    find_path(ZQ_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    foreach(m ${ARGN})
      if(NOT TARGET zq_opencv::${m})
        find_library(ZQ_OPENCV_${m}_LIBRARY NAMES opencv_${m} REQUIRED)
        add_library(zq_opencv::${m} SHARED IMPORTED)
        set_target_properties(zq_opencv::${m} PROPERTIES
          IMPORTED_LOCATION "${ZQ_OPENCV_${m}_LIBRARY}"
          INTERFACE_INCLUDE_DIRECTORIES "${ZQ_OPENCV_INCLUDE_DIR}")
      endif()
      list(APPEND ZQ_OPENCV_TARGETS zq_opencv::${m})
    endforeach()
  endif()
endmacro()
