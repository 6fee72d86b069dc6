// The report is linked statically, and a static program cannot load shared
// libraries. SQLite (the journal) can load extensions, which the report
// never asks it to; its calls of the C library's loader are sent here
// (the link wraps dlopen, dlsym, dlclose and dlerror), so that the C
// library's static loader, unusable in this program, is never linked in.
// Every load fails, as SQLite expects when a library cannot be loaded.

extern "C" {

void* __wrap_dlopen(const char*, int) { return nullptr; }
void* __wrap_dlsym(void*, const char*) { return nullptr; }
int __wrap_dlclose(void*) { return 0; }
char* __wrap_dlerror() {
  static char message[] = "this program loads no shared libraries";
  return message;
}

}  // extern "C"
