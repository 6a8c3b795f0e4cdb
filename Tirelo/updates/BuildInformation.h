#pragma once

#include <QVariantMap>

namespace tirelo {

// The build's information list, written by CMake: "SUFeedURL" and "SUPublicEDKey" (the update
// feed and the key that signs its files), "CFBundleShortVersionString" and "CFBundleVersion".
QVariantMap informationsDeConstruction();

}  // namespace tirelo
