// Built with the parent's own flags: the subproject must not add NDEBUG.
#ifdef NDEBUG
#error "NDEBUG reached the parent project"
#endif
