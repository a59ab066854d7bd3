"""Reference counts follow Python's: the last Python reference releases the object, once. Checked
with the servers' own count of their live objects (what DllCanUnloadNow reads) and the process's
resident set; the sanitizer build runs these under AddressSanitizer, which sees a second release."""

import gc

import automation

CYCLES = 100_000


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_create_and_release_cycles_leave_nothing_behind(nuva_alive):
    def cycle():
        cn = automation.Dispatch("NUVA.ODBCConnection")
        cn.TimeOut = 5  # a call, so the object is used before it goes
        del cn

    for _ in range(2_000):  # caches and pools come to size
        cycle()
    before = resident_bytes()
    for _ in range(CYCLES):
        cycle()
    gc.collect()
    assert not nuva_alive()
    assert resident_bytes() - before < 1 << 20


def test_objects_handed_out_are_released_with_their_wrappers(probe_alive, sqlite_connection):
    probe = automation.Dispatch("DispatchProbe.Probe")
    probe.Partner = automation.Dispatch("DispatchProbe.Probe")
    for _ in range(2_000):
        probe.Partner.Whole
    before = resident_bytes()
    for _ in range(CYCLES):
        partner = probe.Partner  # a new wrapper of the same object each time
        partner.Whole
        items = iter(probe.Members)
        del partner, items
    assert resident_bytes() - before < 1 << 20
    for _ in range(1_000):
        ds = sqlite_connection.OpenDataSet("SELECT 1 AS v")
        assert [c.Value for c in ds.Columns] == [1.0]
        ds.CloseStmt()
    del ds
    probe.Partner = None
    del probe
    gc.collect()
    assert not probe_alive()
