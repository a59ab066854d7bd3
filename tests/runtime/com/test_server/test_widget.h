// The test server's one interface and its class identifiers, shared by the server and the tests.
#pragma once

#include "autort/classfactory.h"
#include "autort/ptr.hpp"

struct ITestWidget : IUnknown {
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    // How many of the server library's objects (widgets and class objects) are alive, as the
    // server counts them for DllCanUnloadNow.
    virtual HRESULT LiveObjects(uint32_t* count) = 0;
};

inline constexpr IID IID_ITestWidget = {0x5B1C7E10, 0x2F4A, 0x4D7B, {0x9E, 0x31, 0x6A, 0x02, 0xC4, 0x8D, 0x11, 0x01}};
// Made by the server and registered by its DllRegisterServer.
inline constexpr CLSID CLSID_TestWidget = {0x5B1C7E10, 0x2F4A, 0x4D7B, {0x9E, 0x31, 0x6A, 0x02, 0xC4, 0x8D, 0x11, 0x02}};
// Refused by the server's DllGetClassObject.
inline constexpr CLSID CLSID_TestRefused = {0x5B1C7E10, 0x2F4A, 0x4D7B, {0x9E, 0x31, 0x6A, 0x02, 0xC4, 0x8D, 0x11, 0x03}};

inline constexpr char kTestWidgetProgId[] = "AutoRtTest.Widget";

RT_DECLARE_IID(ITestWidget, IID_ITestWidget);
