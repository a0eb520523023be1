/*
 * Sets GLINTFRAME_ENDPOINT_CLOUD_API to sample values and checks the address Endpoints::url
 * returns: an accepted override loses its trailing slash, a refused one gives the default.
 */
#include "platform/Endpoints.h"

#include <gtest/gtest.h>

TEST(Endpoints, OverridesAcceptHttpsAndLoopbackHttpOnly) {
    const struct {
        const char* value;
        const char* expected;
    } rows[] = {
        {"https://self.example.org/", "https://self.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:9/", "http://localhost:9"},
        {"http://[::1]:7", "http://[::1]:7"},
        {"http://api.example.org", "https://api.glintframe.app"},
        {"ftp://127.0.0.1", "https://api.glintframe.app"},
        {"not a url", "https://api.glintframe.app"},
    };
    for (const auto& row : rows) {
        // The variable must be read on each call: an address kept from the first row would fail
        // the next.
        qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", row.value);
        EXPECT_EQ(Endpoints::url(Endpoints::Name::CloudApi).toString().toStdString(), row.expected) << row.value;
    }
    qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
    EXPECT_EQ(Endpoints::url(Endpoints::Name::CloudApi), Endpoints::defaultUrl(Endpoints::Name::CloudApi));
}
