/* A C client of the generated header: calls through the C vtable layout. */
#include "widgets.h"

HRESULT c_get_name(_Widget* w, BSTR* out) { return w->lpVtbl->get_Name(w, out); }

HRESULT c_exec(_Widget* w, BSTR* sql, VARIANT_BOOL* ok) { return w->lpVtbl->Exec(w, sql, ok); }

HRESULT c_swap(_Widget* w, VARIANT* v, VARIANT_BOOL* b, SHORT* s, Colors* c, IUnknown** o) {
    return w->lpVtbl->Swap(w, v, b, s, c, o);
}

HRESULT c_type_info_count(_Widget* w, UINT* count) { return w->lpVtbl->GetTypeInfoCount(w, count); }

ULONG c_release(_Widget* w) { return w->lpVtbl->Release(w); }

const IID* c_widget_iid(void) { return &IID__Widget; }
const CLSID* c_widget_clsid(void) { return &CLSID_Widget; }
int c_blue(void) { return Blue; }
