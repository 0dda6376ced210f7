#pragma once

#include <string>

// Where the web-service back ends send their requests: the Google API
// prefix (followed by "/maps/api/..."), the Google place-search address, the
// maker's proxy (scheme and host, followed by "/tools/googleapi.php") and
// the AutoNavi base (followed by "/v3/..." or "/v4/..."). The defaults are
// the services' HTTPS addresses; tests point them at a server of their own.
struct TRGeoQueryEndpoints {
    std::string googleAPIPrefix = "https://maps.googleapis.com";
    std::string googlePlaceSearchBase = "https://maps.googleapis.com";
    std::string proxyBase = "https://geo.kesora.com";
    std::string autoNavBase = "https://restapi.amap.com";
};

// The record in force; safe from any thread.
TRGeoQueryEndpoints TRGeoQueryCurrentEndpoints();
void TRGeoQuerySetEndpoints(const TRGeoQueryEndpoints& endpoints);

// How long a back end waits for a sub-request it needs before its own
// request (a text location geocoded, a city code looked up), in seconds.
inline constexpr double TRGeoQueryDefaultSubRequestWait = 6;
