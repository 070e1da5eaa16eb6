# lld links in a fraction of the system linker's time, which counts for the thirty-odd test
# executables of each build. It links what never ships: the tests, and every target of the
# sanitizer and fuzzing builds; the program of the normal build keeps the system's linker, as
# Debian builds it. Without lld everything links as before.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PIXELION_HAVE_LLD)
set(PIXELION_FAST_LINK "")
if(PIXELION_HAVE_LLD)
    set(PIXELION_FAST_LINK -fuse-ld=lld)
    if(PIXELION_SANITIZE OR PIXELION_TSAN OR PIXELION_FUZZ)
        add_link_options(${PIXELION_FAST_LINK})
    endif()
endif()
