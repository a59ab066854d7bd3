// ODBCConnection on its dual interface, with the BeforeConnect connection point and its class
// information. Data sets and columns it opens are made as the classes of result_set_objects.h.
#pragma once

#include "autort/classinfo.h"
#include "autort/connection_points.hpp"
#include "autort/shim_support.hpp"
#include "connection/odbc_connection.h"
#include "NUVA_shim.hpp"

namespace nuva::automation {

class ConnectionObject final
    : public rt::Implements<ConnectionObject, _ODBCConnectionShim<ConnectionObject, nuva::ODBCConnection>,
                            rt::SupportErrorInfoFor<_ODBCConnection>, rt::ConnectionPointContainer,
                            IProvideClassInfo> {
public:
    ConnectionObject();

    // The natural members whose names the vtable entries share.
    using nuva::ODBCConnection::CloseConnection;
    using nuva::ODBCConnection::Configure;
    using nuva::ODBCConnection::DoConnection;
    using nuva::ODBCConnection::ExecDirect;
    using nuva::ODBCConnection::OpenDataSet;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT GetClassInfo(ITypeInfo** ppTI) override;

private:
    ~ConnectionObject() override;

    void fireBeforeConnect();
};

}  // namespace nuva::automation
