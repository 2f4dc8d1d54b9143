// Lets a library be built while its folder is still empty.
