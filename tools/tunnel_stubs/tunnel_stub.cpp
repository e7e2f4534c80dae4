/* A stand-in for the tunnel's native library. It remembers the arguments of
   TunnelInit so a test can read them back through StubInitArguments. */
#include <cstdio>
#include <cstring>

extern "C" {

static char g_init[1024];
#ifndef STUB_BAD_UTF8
static char g_property[512];
#endif

#ifndef STUB_MISSING_INIT
void TunnelInit(const char *app, const char *name, const char *brand, const char *model, const char *os)
{
    snprintf(g_init, sizeof g_init, "%s|%s|%s|%s|%s", app, name, brand, model, os);
}
#endif

const char *TunnelProperty(const char *key)
{
#ifdef STUB_BAD_UTF8
    (void)key;
    return "bad\xff\xfe";
#else
    if (strcmp(key, "none") == 0)
        return nullptr;
    snprintf(g_property, sizeof g_property, "prop-%s-\xc3\xa9", key);
    return g_property;
#endif
}

const char *StubInitArguments(void)
{
    return g_init;
}

} // extern "C"
