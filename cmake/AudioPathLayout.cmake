# Where the audio path's code lies in the deliverables.
# The first notes after a sound is loaded run code that has not run before: each of its 64-byte lines
# comes from memory and each 4 KB page of it is mapped on first touch, which made that block cost
# more than twice a warm one. Spread over the module in link order, those functions share their lines and
# pages with code that never runs with them. Compiled one section per function, they are laid out
# together in the order of audio-path-order.txt (scripts/audio-path-order.sh writes it), so that the
# lines a note-on fetches lie in runs the prefetcher follows and in few pages. gold reads the order;
# a linker without it lays the module out as before.

set(MARLIN_AUDIO_PATH_ORDER ${CMAKE_CURRENT_LIST_DIR}/audio-path-order.txt)
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold;LINKER:--section-ordering-file,${MARLIN_AUDIO_PATH_ORDER}" MARLIN_HAVE_SECTION_ORDER)

# A library whose functions the audio path runs: one section per function, which the order can place.
function(marlin_audio_path_sections target)
  target_compile_options(${target} PRIVATE -ffunction-sections)
endfunction()

# Calls into the shared C and maths libraries (sin, exp2, memcmp, ...) are bound when the module is
# loaded, not on their first call: a function the audio path first calls in the block where notes start
# (the pan law, a filter's design, a unison spread) would otherwise have the dynamic linker look it up
# there, walking symbol tables no block has touched, on the audio thread. The whole table costs a
# fraction of a millisecond at load.
function(marlin_bind_at_load target)
  target_link_options(${target} PRIVATE "LINKER:-z,now")
endfunction()

# A deliverable: linked with the audio path's functions laid out in order, its calls bound at load.
function(marlin_audio_path_layout target)
  marlin_bind_at_load(${target})
  if(MARLIN_HAVE_SECTION_ORDER AND NOT MARLIN_SANITIZE AND NOT MARLIN_TSAN)
    target_link_options(${target} PRIVATE -fuse-ld=gold "LINKER:--section-ordering-file,${MARLIN_AUDIO_PATH_ORDER}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${MARLIN_AUDIO_PATH_ORDER})
  endif()
endfunction()
