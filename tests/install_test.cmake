# Installs the build into a temporary prefix and packages it as a Debian package, and checks that
# both hold the two programs, their man pages and the package documents and that the installed tool runs; lintian, where
# it is installed, finds no error in the package.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P install_test.cmake
set(programs bin/bundle-launcher bin/appbundle)
set(documents share/man/man1/bundle-launcher.1.gz share/man/man1/appbundle.1.gz
  share/doc/bundle-launcher/copyright share/doc/bundle-launcher/changelog.gz
  share/lintian/overrides/bundle-launcher)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file ${programs} ${documents})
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
foreach(file ${programs} ${documents})
  string(FIND "${contents}" "./usr/${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: /usr/${file}\n${contents}")
  endif()
endforeach()
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error ${packages} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds errors in the package:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
