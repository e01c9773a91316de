# The fuzz targets, each fuzz/NAME.cpp with its seed corpus in fuzz/corpus/NAME/ and the inputs of
# past findings in fuzz/regressions/NAME/. fuzz/run_all.sh reads this list too: keep it on one line.
set(TXTWALK_FUZZ_TARGETS fuzz_reply fuzz_resolv_conf fuzz_candidates fuzz_terms)
