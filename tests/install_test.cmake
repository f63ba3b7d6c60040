# Installs the build into a temporary prefix and packages it as a Debian package, and checks that
# both hold the two programs and their man pages and that the installed tool runs.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P install_test.cmake
set(programs bin/bundle-launcher bin/appbundle)
set(man_pages share/man/man1/bundle-launcher.1 share/man/man1/appbundle.1)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file ${programs} ${man_pages})
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${prefix}/bin/appbundle" --help RESULT_VARIABLE status
                OUTPUT_VARIABLE help)
string(FIND "${help}" "create" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the installed appbundle --help failed: ${help}")
endif()

execute_process(COMMAND cpack -G DEB -B "${WORK_DIR}/package" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed: ${output}")
endif()
file(GLOB packages "${WORK_DIR}/package/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages")
endif()
execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot read the package")
endif()
foreach(file ${programs} ${man_pages})
  string(FIND "${contents}" "./usr/${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: /usr/${file}\n${contents}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
