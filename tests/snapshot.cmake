# The load snapshot: the core's reader and writer, and tolkar-lookup run in-process on it.
tolkar_test(snapshot_test SOURCES snapshot_test.cpp LIBS tolkar_lookup tolkar_version)
