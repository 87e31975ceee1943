# Debian packages, made by CPack from the install rules' components
# (cpack -G DEB in the build folder): yuv-viewer (the program, its manual page
# and its bash completion) and libio-stuff-dev (io_stuff's static library,
# header, CMake package and pkg-config file). The viewer's shared libraries
# become its Depends through dpkg-shlibdeps; what it opens by name at run
# time is declared by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yuv-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "yuv-viewer developers <yuv-viewer@localhost.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION_ARCH.deb
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL viewer)
if(YUV_INSTALL_IO_STUFF)
  list(APPEND CPACK_COMPONENTS_ALL io_stuff)
endif()

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME yuv-viewer)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SHLIBDEPS ON)
# The labels' fallback font, found through fontconfig (terminal/core/commands.cpp).
set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS fonts-dejavu-core)
# man reads the manual page, bash-completion loads the completion.
set(CPACK_DEBIAN_VIEWER_PACKAGE_RECOMMENDS "man-db, bash-completion")
set(CPACK_COMPONENT_VIEWER_DESCRIPTION "play, step through and compare raw YUV and RGB video
Plays the luma of raw planar 4:2:0 video, or any raw pixel format FFmpeg
writes, in colour or plane by plane; steps, zooms and reads pixels, and
compares two files with PSNR, in a window, the text terminal or a web page.")

set(CPACK_DEBIAN_IO_STUFF_PACKAGE_NAME libio-stuff-dev)
set(CPACK_DEBIAN_IO_STUFF_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_IO_STUFF_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_IO_STUFF_DESCRIPTION "raw PPM images and text matrix files (development files)
io_stuff reads and writes raw PPM images and matrices in text files: its
static library, header, CMake package and pkg-config file.")

include(CPack)
