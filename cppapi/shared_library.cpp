// shared_library.cpp: libdunvel.so is made of the toolkit's static
// libraries, linked in whole; this unit only gives the target a source.
