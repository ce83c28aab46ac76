// Reads the control's connection state, which no member of the interface reports.
#pragma once

#include "control/TesseloCtrl.h"

// Declared only, since the header just passes the pointer on.
class UsbTransport;

struct TesseloCtrlInspector {
    static BOOL Connected(const CTesseloCtrl& c) { return c.connected_; }
    // Borrowed: the control keeps ownership, so the pointer is good only while the control holds
    // this transport, and null when it holds none.
    static UsbTransport* Transport(const CTesseloCtrl& c) { return c.transport_.get(); }
    static BOOL ShowProgress(const CTesseloCtrl& c) { return c.showProgress_; }
    static LONG ActualPort(const CTesseloCtrl& c) { return c.actualPort_; }
    static LONG BaudRate(const CTesseloCtrl& c) { return c.baudRate_; }
    static LONG PortSetting(const CTesseloCtrl& c) { return c.portSetting_; }
    // No reference is added for the caller.
    static IQRVControlProxy* HostProxy(const CTesseloCtrl& c) { return c.hostProxy_; }
};
