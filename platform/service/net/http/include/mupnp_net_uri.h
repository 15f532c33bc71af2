// A parsed URL: protocol, user and password, host and port, path, query and fragment.
#pragma once

#include "mupnp_util.h"

extern "C" {

typedef struct _mUpnpNetURI {
    mUpnpString* uri;
    mUpnpString* protocol;
    mUpnpString* user;
    mUpnpString* password;
    mUpnpString* host;
    int port;
    mUpnpString* path;         // "/" until a URL with a path is parsed
    mUpnpString* query;
    mUpnpString* fragment;
    mUpnpString* request;      // path and query as sent in a request line
} mUpnpNetURI;

mUpnpNetURI* mupnp_net_uri_new(void);
void mupnp_net_uri_delete(mUpnpNetURI* uri);
void mupnp_net_uri_clear(mUpnpNetURI* uri);
// Parses value. The port is the URL's (decimal; 0 when it is not a number of 1 to 65535), else
// 80 for "http", 21 for "ftp" and -1 for any other protocol. False when no memory.
bool mupnp_net_uri_setvalue(mUpnpNetURI* uri, const char* value);
}
