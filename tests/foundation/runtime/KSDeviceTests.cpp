// Answers about the device, from a settable device description.
#include <gtest/gtest.h>

#include "foundation/runtime/KSDevice.h"

namespace {

// The defaults describe a 390 by 844 screen at scale 3; tests that look at the screen pass their
// own sizes. Building a description changes nothing until it is handed to setCurrentDevice, so
// each check sets its device first.
platform::DeviceDescription device(std::string model, std::string version, bool tablet,
                                   double w = 390, double h = 844, double scale = 3) {
    platform::DeviceDescription d;
    d.model = std::move(model);
    d.systemName = "iOS";
    d.systemVersion = std::move(version);
    d.isTablet = tablet;
    d.screenWidth = w;
    d.screenHeight = h;
    d.screenScale = scale;
    d.vendorIdentifier = "0f8fad5b-d9cb-469f-a165-70867728950e";
    return d;
}

} // namespace

TEST(KSDevice, SystemVersion) {
    struct Case {
        const char* version;
        float asFloat;
        int32_t first, second, third;
    };
    // Missing parts read as 0, and the float covers only the first two: 16.1.2 gives 16.1, and its
    // last part shows up only in currentDevice3rdVersion.
    const Case cases[] = {{"17.4", 17.4f, 17, 4, 0},
                          {"16.1.2", 16.1f, 16, 1, 2},
                          {"9", 9, 9, 0, 0},
                          {"0.5", 0.5f, 0, 5, 0},
                          {"", 0, 0, 0, 0}};
    for (const auto& c : cases) {
        platform::setCurrentDevice(device("iPhone", c.version, false));
        EXPECT_FLOAT_EQ(KSDevice::currentDeviceVersion(), c.asFloat) << c.version;
        EXPECT_EQ(KSDevice::currentDevice1stVersion(), c.first) << c.version;
        EXPECT_EQ(KSDevice::currentDevice2ndVersion(), c.second) << c.version;
        EXPECT_EQ(KSDevice::currentDevice3rdVersion(), c.third) << c.version;
    }
}

TEST(KSDevice, IdiomAndScreen) {
    platform::setCurrentDevice(device("iPhone", "12.0", false, 320, 568, 2));
    EXPECT_TRUE(KSDevice::currentDeviceCanMakePhoneCall());
    EXPECT_FALSE(KSDevice::currentDeviceIsIPad());
    EXPECT_FALSE(KSDevice::currentDeviceIsMac());
    EXPECT_TRUE(KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch());
    EXPECT_TRUE(KSDevice::currentDeviceIs4InchScreen());
    EXPECT_EQ(KSDevice::currentDeviceScreenLongSideWidth(), 568);
    EXPECT_EQ(KSDevice::currentDeviceScreenShortSideWidth(), 320);
    EXPECT_EQ(KSDevice::currentDeviceScreenScale(), 2);
    EXPECT_EQ(KSDevice::currentDeviceWindowWidth(), 320);

    // A tablet wider than it is tall, with blanks and a trailing comma around the model. The short
    // name comes back with those stripped, and the screen width stays 1366 and is not swapped for
    // the shorter side.
    platform::setCurrentDevice(device(" iPad Pro, ", "17.0", true, 1366, 1024, 2));
    EXPECT_FALSE(KSDevice::currentDeviceCanMakePhoneCall());
    EXPECT_TRUE(KSDevice::currentDeviceIsIPad());
    EXPECT_FALSE(KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch());
    EXPECT_FALSE(KSDevice::currentDeviceIs4InchScreen());
    EXPECT_EQ(KSDevice::currentDeviceShortName(), "iPad Pro");
    EXPECT_EQ(KSDevice::currentDeviceScreenWidth(), 1366);
}

TEST(KSDevice, IdentifiersAndOrientation) {
    auto d = device("iPhone", "17.0", false);
    EXPECT_EQ(KSDevice::identifierForPlatform(d), "iPhone_iOS");
    // With both fields empty, each half of the identifier falls back on its own default, Device
    // and iOS.
    d.model.clear();
    d.systemName.clear();
    EXPECT_EQ(KSDevice::identifierForPlatform(d), "Device_iOS");
    platform::setCurrentDevice(device("iPhone", "17.0", false));
    // The description holds the identifier in lower case, so this shows that it is upper-cased on
    // the way out.
    EXPECT_EQ(KSDevice::currentDeviceVenderUUIDString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    auto none = device("iPhone", "17.0", false);
    none.vendorIdentifier.clear();
    platform::setCurrentDevice(none);
    EXPECT_EQ(KSDevice::currentDeviceVenderUUIDString(), std::nullopt);
    for (int64_t o : {1, 2, 3, 4})
        EXPECT_EQ(KSDevice::orientationFromInterfaceOrientation(o), o);
    // The values 1 to 4 pass through unchanged; those just outside, 0 and 5, and a negative one
    // come back as 0.
    for (int64_t o : {0, 5, -1})
        EXPECT_EQ(KSDevice::orientationFromInterfaceOrientation(o), 0);
}
