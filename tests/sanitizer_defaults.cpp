// Sanitizer defaults of every test program in a sanitizer build; the
// environment's options still apply over them.
//
// Up to GCC 13 the runtime's __tls_get_addr interceptor takes a dynamic TLS
// block (the plug-ins' thread-locals) that happens to start 16 bytes into a
// page for a block of a glibc older than 2.25, and reads a bogus range from
// in front of it; the leak check at exit then crashes now and then after
// every test has passed. Our only dynamic TLS is the plug-ins' reply nodes,
// which the plug-ins' own chain of them reaches, so the leak check loses
// nothing without the interceptor.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
