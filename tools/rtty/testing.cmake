# What the tests and the benchmark need of the RTTY programs (included by the top-level
# CMakeLists.txt once vok_tests, voktestsupport and the benchmarks are defined).
target_link_libraries(vok_tests PRIVATE vokrtty)
add_dependencies(vok_tests vok232-soundctl vok232-rttyterm vok232-audiolink)
target_link_libraries(rtty_cer PRIVATE vokrtty)
target_compile_definitions(voktestsupport PUBLIC
  VOK_SOUNDCTL="$<TARGET_FILE:vok232-soundctl>"
  VOK_RTTYTERM="$<TARGET_FILE:vok232-rttyterm>"
  VOK_AUDIOLINK="$<TARGET_FILE:vok232-audiolink>")
add_dependencies(rtty_cer vok232-soundctl vok232-rttyterm vok232-audiolink)
