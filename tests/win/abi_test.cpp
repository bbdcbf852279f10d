// Our WebView2 declarations (shell/win32/webview2_abi.hpp) against the values
// Microsoft publishes, so that a wrong interface ID or vtable slot fails here
// rather than on a user's machine.
//
// Every expected value below was typed from Microsoft's WebView2.h of SDK
// 1.0.2420.47 (its EXTERN_C IID_ICoreWebView2... constants, and the C-style
// ...Vtbl structs, whose members list every method of an interface in vtable
// order, inherited ones first, starting with IUnknown's QueryInterface,
// AddRef and Release at 0, 1 and 2), and the target version from the SDK's
// WebView2EnvironmentOptions.h. None of it comes from our header.
//
// Slots are measured, not computed: each method is called through our
// declared interface on an object whose vtable is a row of distinct
// functions, each recording its own index.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstddef>
#include <utility>

#include "shell/win32/com.hpp"
#include "shell/win32/webview2_abi.hpp"
#include "win32_webview2.hpp"

namespace {

namespace wv = shell::webview2;

// ---------------------------------------------------------------------------
// Interface identifiers.

struct PublishedIid {
    // Printed beside a failed comparison; the comparison itself never reads it.
    const char* name;
    // A reference to the shell's own constant, so the test reads the very object the shell uses
    // and not a copy that could drift from it.
    const IID& ours;
    // Written in the order of the GUID structure: one 32-bit number, two 16-bit numbers, then
    // eight single bytes. Upper and lower case hex digits are the same value, so the mixed
    // spelling of the rows has no effect.
    IID published;
};

// One row per interface ID under test. An ID added to the shell's header is checked only once it
// has a row here, with the expected value taken from the SDK and not copied from that header.
const PublishedIid iids[] = {
    {"ICoreWebView2", wv::iid_core_webview2,
     {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}}},
    {"ICoreWebView2_2", wv::iid_core_webview2_2,
     {0x9E8F0CF8, 0xE670, 0x4B5E, {0xB2, 0xBC, 0x73, 0xE0, 0x61, 0xE3, 0x18, 0x4C}}},
    {"ICoreWebView2_3", wv::iid_core_webview2_3,
     {0xA0D6DF20, 0x3B92, 0x416D, {0xAA, 0x0C, 0x43, 0x7A, 0x9C, 0x72, 0x78, 0x57}}},
    {"ICoreWebView2_4", wv::iid_core_webview2_4,
     {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}}},
    {"ICoreWebView2Controller", wv::iid_controller,
     {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}}},
    {"ICoreWebView2Environment", wv::iid_environment,
     {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}}},
    {"ICoreWebView2EnvironmentOptions", wv::iid_environment_options,
     {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}}},
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", wv::iid_environment_completed,
     {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}}},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", wv::iid_controller_completed,
     {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}}},
    {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", wv::iid_add_script_completed,
     {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}}},
    {"ICoreWebView2ExecuteScriptCompletedHandler", wv::iid_execute_script_completed,
     {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}}},
    {"ICoreWebView2NavigationStartingEventHandler", wv::iid_navigation_starting_handler,
     {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}}},
    {"ICoreWebView2NewWindowRequestedEventHandler", wv::iid_new_window_requested_handler,
     {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}}},
    {"ICoreWebView2WebResourceRequestedEventHandler", wv::iid_web_resource_requested_handler,
     {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}}},
    {"ICoreWebView2WebMessageReceivedEventHandler", wv::iid_web_message_received_handler,
     {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}}},
    {"ICoreWebView2DownloadStartingEventHandler", wv::iid_download_starting_handler,
     {0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}}},
    {"ICoreWebView2StateChangedEventHandler", wv::iid_state_changed_handler,
     {0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}}},
    {"IUnknown", wv::iid_unknown, {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}},
};

// The comparison covers all 16 bytes of an ID. A mismatch does not stop the loop, so one run names
// every wrong row.
TEST(WebView2Abi, InterfaceIdsAreThePublishedOnes) {
    for (const PublishedIid& row : iids) EXPECT_TRUE(IsEqualIID(row.ours, row.published)) << row.name;
}

// ---------------------------------------------------------------------------
// Slots of the methods the shell calls on the engine's objects.

struct Recorder;
using Slot = HRESULT(STDMETHODCALLTYPE*)(Recorder*);

// Takes the place of a COM object. A virtual call loads the vtable pointer from the object's first
// bytes, so `vtable` has to stay the first member and the struct must have no virtual functions of
// its own, which would put a hidden pointer in front of it.
struct Recorder {
    // Points at the first element of the `recording` array, which is laid out as a COM vtable is:
    // a plain row of function pointers.
    const Slot* vtable;
    // Index of the slot last called. It starts at -1, which no published slot equals, so a call
    // that reached no slot cannot pass.
    int hit = -1;
};

// Each Index makes a separate function, so the address stored in a slot tells which slot it is.
// Only `self` is declared and read, and the calls in the table may therefore pass further
// arguments of any kind, null ones included.
template <std::size_t Index>
HRESULT STDMETHODCALLTYPE record(Recorder* self) {
    // `self` is the object pointer the caller passed as `this`, which is the Recorder made in
    // `measure`.
    self->hit = static_cast<int>(Index);
    return S_OK;
}

// Builds the table from the numbers 0, 1, 2 and so on carried by the index sequence. Element i is
// `record<i>`: element 7, for example, is the function that stores 7 in `hit`.
template <std::size_t... Index>
std::array<Slot, sizeof...(Index)> recording_vtable(std::index_sequence<Index...>) {
    // The pack expands in order, which is what ties a function's number to its position in the
    // array.
    return {&record<Index>...};
}

// More slots than the largest interface we call (ICoreWebView2_4, 77).
const std::array<Slot, 96> recording = recording_vtable(std::make_index_sequence<96>{});

// The slot a call through our declaration lands in. The callee ignores the
// arguments, which the x64 convention leaves to the caller.
int measure(void (*call)(void* object)) {
    // Made anew for every measurement, so `hit` cannot carry over from the row before.
    Recorder recorder{recording.data()};
    void* volatile object = &recorder;  // the optimiser must not see through to the real type
    // The lambda casts the pointer to one of our interfaces and calls a method on it. The compiler
    // picks the slot from our declaration alone: for Navigate it should load element 5, which runs
    // `record<5>` and leaves 5 in `hit`.
    call(object);
    return recorder.hit;
}

// Views the recorder through a declared interface. A cast from `void*` keeps the address as it is,
// so the call finds the recorder's `vtable` where it expects the interface's. The object is not
// really an I, so virtual calls are the only thing the result may be used for.
template <class I>
I* as(void* object) {
    return static_cast<I*>(object);
}

// Pairs a method's slot in the SDK with a call to the same method through our declaration; the
// test passes when both lead to the same number.
struct PublishedSlot {
    // Shown when the measured slot differs from the published one.
    const char* method;
    // Counted from zero with IUnknown's three methods included, so the first method an interface
    // adds directly to IUnknown is 3.
    int published;
    // A plain function pointer, so the lambdas in the table must capture nothing; each gets its
    // object as the argument.
    void (*call)(void* object);
};

// Arguments only need the declared types, because the recording functions read none of them; that
// is why null is passed even where the engine would need a real pointer. A method the shell starts
// to call needs a row here to be measured. For an interface derived from another, the number
// includes everything inherited: ICoreWebView2_4's own methods begin at 73, so
// `add_DownloadStarting` at 75 is its third.
const PublishedSlot slots[] = {
    // ICoreWebView2 (IUnknown's three first).
    {"ICoreWebView2::QueryInterface", 0,
     [](void* o) { as<wv::ICoreWebView2>(o)->QueryInterface(wv::iid_core_webview2_4, nullptr); }},
    {"ICoreWebView2::get_Settings", 3, [](void* o) { as<wv::ICoreWebView2>(o)->get_Settings(nullptr); }},
    {"ICoreWebView2::get_Source", 4, [](void* o) { as<wv::ICoreWebView2>(o)->get_Source(nullptr); }},
    {"ICoreWebView2::Navigate", 5, [](void* o) { as<wv::ICoreWebView2>(o)->Navigate(nullptr); }},
    {"ICoreWebView2::add_NavigationStarting", 7,
     [](void* o) { as<wv::ICoreWebView2>(o)->add_NavigationStarting(nullptr, nullptr); }},
    {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", 27,
     [](void* o) { as<wv::ICoreWebView2>(o)->AddScriptToExecuteOnDocumentCreated(nullptr, nullptr); }},
    {"ICoreWebView2::ExecuteScript", 29, [](void* o) { as<wv::ICoreWebView2>(o)->ExecuteScript(nullptr, nullptr); }},
    {"ICoreWebView2::PostWebMessageAsString", 33,
     [](void* o) { as<wv::ICoreWebView2>(o)->PostWebMessageAsString(nullptr); }},
    {"ICoreWebView2::add_WebMessageReceived", 34,
     [](void* o) { as<wv::ICoreWebView2>(o)->add_WebMessageReceived(nullptr, nullptr); }},
    {"ICoreWebView2::add_NewWindowRequested", 44,
     [](void* o) { as<wv::ICoreWebView2>(o)->add_NewWindowRequested(nullptr, nullptr); }},
    {"ICoreWebView2::add_WebResourceRequested", 55,
     [](void* o) { as<wv::ICoreWebView2>(o)->add_WebResourceRequested(nullptr, nullptr); }},
    {"ICoreWebView2::AddWebResourceRequestedFilter", 57,
     [](void* o) {
         // The filter and the context are never looked at; the constant is there to match the
         // parameter's type.
         as<wv::ICoreWebView2>(o)->AddWebResourceRequestedFilter(nullptr, wv::web_resource_context_all);
     }},
    // ICoreWebView2_4: ICoreWebView2's 58 methods after IUnknown (3-60),
    // ICoreWebView2_2's 7 (61-67), ICoreWebView2_3's 5 (68-72), then its own.
    {"ICoreWebView2_4::add_DownloadStarting", 75,
     [](void* o) { as<wv::ICoreWebView2_4>(o)->add_DownloadStarting(nullptr, nullptr); }},
    {"ICoreWebView2_4::get_Settings (inherited)", 3, [](void* o) { as<wv::ICoreWebView2_4>(o)->get_Settings(nullptr); }},
    // ICoreWebView2Settings.
    {"ICoreWebView2Settings::put_IsZoomControlEnabled", 18,
     [](void* o) { as<wv::ICoreWebView2Settings>(o)->put_IsZoomControlEnabled(TRUE); }},
    // ICoreWebView2Controller.
    {"ICoreWebView2Controller::put_IsVisible", 4,
     [](void* o) { as<wv::ICoreWebView2Controller>(o)->put_IsVisible(TRUE); }},
    {"ICoreWebView2Controller::put_Bounds", 6,
     [](void* o) { as<wv::ICoreWebView2Controller>(o)->put_Bounds(RECT{0, 0, 1, 1}); }},
    {"ICoreWebView2Controller::NotifyParentWindowPositionChanged", 23,
     [](void* o) { as<wv::ICoreWebView2Controller>(o)->NotifyParentWindowPositionChanged(); }},
    {"ICoreWebView2Controller::Close", 24, [](void* o) { as<wv::ICoreWebView2Controller>(o)->Close(); }},
    {"ICoreWebView2Controller::get_CoreWebView2", 25,
     [](void* o) { as<wv::ICoreWebView2Controller>(o)->get_CoreWebView2(nullptr); }},
    // ICoreWebView2Environment.
    {"ICoreWebView2Environment::CreateCoreWebView2Controller", 3,
     [](void* o) { as<wv::ICoreWebView2Environment>(o)->CreateCoreWebView2Controller(nullptr, nullptr); }},
    {"ICoreWebView2Environment::CreateWebResourceResponse", 4,
     [](void* o) {
         // The status 200 is likewise only a value of the right type, since no response is made.
         as<wv::ICoreWebView2Environment>(o)->CreateWebResourceResponse(nullptr, 200, nullptr, nullptr, nullptr);
     }},
    // Event arguments.
    {"ICoreWebView2NavigationStartingEventArgs::get_Uri", 3,
     [](void* o) { as<wv::ICoreWebView2NavigationStartingEventArgs>(o)->get_Uri(nullptr); }},
    {"ICoreWebView2NavigationStartingEventArgs::put_Cancel", 8,
     [](void* o) { as<wv::ICoreWebView2NavigationStartingEventArgs>(o)->put_Cancel(TRUE); }},
    {"ICoreWebView2NewWindowRequestedEventArgs::get_Uri", 3,
     [](void* o) { as<wv::ICoreWebView2NewWindowRequestedEventArgs>(o)->get_Uri(nullptr); }},
    {"ICoreWebView2NewWindowRequestedEventArgs::put_Handled", 6,
     [](void* o) { as<wv::ICoreWebView2NewWindowRequestedEventArgs>(o)->put_Handled(TRUE); }},
    {"ICoreWebView2WebResourceRequestedEventArgs::get_Request", 3,
     [](void* o) { as<wv::ICoreWebView2WebResourceRequestedEventArgs>(o)->get_Request(nullptr); }},
    {"ICoreWebView2WebResourceRequestedEventArgs::put_Response", 5,
     [](void* o) { as<wv::ICoreWebView2WebResourceRequestedEventArgs>(o)->put_Response(nullptr); }},
    {"ICoreWebView2WebResourceRequest::get_Uri", 3,
     [](void* o) { as<wv::ICoreWebView2WebResourceRequest>(o)->get_Uri(nullptr); }},
    {"ICoreWebView2WebMessageReceivedEventArgs::get_Source", 3,
     [](void* o) { as<wv::ICoreWebView2WebMessageReceivedEventArgs>(o)->get_Source(nullptr); }},
    {"ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString", 5,
     [](void* o) { as<wv::ICoreWebView2WebMessageReceivedEventArgs>(o)->TryGetWebMessageAsString(nullptr); }},
    {"ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation", 3,
     [](void* o) { as<wv::ICoreWebView2DownloadStartingEventArgs>(o)->get_DownloadOperation(nullptr); }},
    {"ICoreWebView2DownloadStartingEventArgs::put_Cancel", 5,
     [](void* o) { as<wv::ICoreWebView2DownloadStartingEventArgs>(o)->put_Cancel(TRUE); }},
    {"ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath", 6,
     [](void* o) { as<wv::ICoreWebView2DownloadStartingEventArgs>(o)->get_ResultFilePath(nullptr); }},
    {"ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath", 7,
     [](void* o) { as<wv::ICoreWebView2DownloadStartingEventArgs>(o)->put_ResultFilePath(nullptr); }},
    // ICoreWebView2DownloadOperation.
    {"ICoreWebView2DownloadOperation::add_StateChanged", 7,
     [](void* o) { as<wv::ICoreWebView2DownloadOperation>(o)->add_StateChanged(nullptr, nullptr); }},
    {"ICoreWebView2DownloadOperation::remove_StateChanged", 8,
     [](void* o) { as<wv::ICoreWebView2DownloadOperation>(o)->remove_StateChanged(wv::EventRegistrationToken{}); }},
    {"ICoreWebView2DownloadOperation::get_Uri", 9,
     [](void* o) { as<wv::ICoreWebView2DownloadOperation>(o)->get_Uri(nullptr); }},
    {"ICoreWebView2DownloadOperation::get_ResultFilePath", 15,
     [](void* o) { as<wv::ICoreWebView2DownloadOperation>(o)->get_ResultFilePath(nullptr); }},
    {"ICoreWebView2DownloadOperation::get_State", 16,
     [](void* o) { as<wv::ICoreWebView2DownloadOperation>(o)->get_State(nullptr); }},
    // The options the engine reads from us, through the same declaration.
    {"ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion", 7,
     [](void* o) { as<wv::ICoreWebView2EnvironmentOptions>(o)->get_TargetCompatibleBrowserVersion(nullptr); }},
};

// Measures every row and goes on after a mismatch. A method missing from our declaration, or one
// too many, shifts all that follow it, so a run of neighbouring failures off by the same amount
// points to the first of them.
TEST(WebView2Abi, EachMethodWeCallLandsInItsPublishedSlot) {
    for (const PublishedSlot& row : slots) EXPECT_EQ(measure(row.call), row.published) << row.method;
}

// ---------------------------------------------------------------------------
// Our own objects, called by the engine through the published slots.

template <class F>
F slot_of(void* object, std::size_t index) {
    // A COM object begins with a pointer to its vtable. Reading the object as `void***` and
    // following it once gives the table, and the index picks the entry. The caller must choose an
    // F with the method's real parameters and calling convention, as the cast checks neither, and
    // an index inside the table.
    return reinterpret_cast<F>((*static_cast<void***>(object))[index]);
}

// Calls our handlers as the engine does, by slot number and without our class declarations. Slots
// 0 to 2 belong to IUnknown, so the single method a handler interface adds is at 3.
TEST(WebView2Abi, TheEngineReachesOurHandlersInvokeAtSlotThree) {
    using Raw = HRESULT(STDMETHODCALLTYPE*)(void* self, void* first, void* second);
    // Invoke(HRESULT, object) and Invoke(sender, args) alike: two pointer-sized arguments after this.
    int called = 0;
    // The lambda refers to `called`, which is declared before both callbacks and so outlives them.
    auto environment = shell::win32::Callback<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                              HRESULT, wv::ICoreWebView2Environment*>::
        make(wv::iid_environment_completed, [&](HRESULT, wv::ICoreWebView2Environment*) {
            // Counts the arrival. The S_OK result alone would not show that the lambda ran.
            ++called;
            return S_OK;
        });
    // The same check for the event form of Invoke, which takes a sender and its arguments where
    // the completion form takes a status and an object.
    auto navigation = shell::win32::Callback<wv::ICoreWebView2NavigationStartingEventHandler, wv::ICoreWebView2*,
                                             wv::ICoreWebView2NavigationStartingEventArgs*>::
        make(wv::iid_navigation_starting_handler,
             [&](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs*) {
                 ++called;
                 return S_OK;
             });
    // The first argument after `this` is an HRESULT here, yet a null pointer is passed. The x64
    // convention hands both over in one register, and the callee reads its low 32 bits, which are
    // 0, the value of S_OK.
    EXPECT_EQ(slot_of<Raw>(environment.get(), 3)(environment.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(slot_of<Raw>(navigation.get(), 3)(navigation.get(), nullptr, nullptr), S_OK);
    // One for each of the two calls: a handler that was not reached would leave 1, and one that
    // ran its lambda twice would give 3.
    EXPECT_EQ(called, 2);
}

// Reads our options object by slot number alone, as the engine does, so a getter declared in the
// wrong order gives a wrong value here even if our own code reads it correctly.
TEST(WebView2Abi, TheEngineReadsOurOptionsThroughThePublishedSlots) {
    // Keeps the object alive for the whole test; `object` below is only a bare pointer to it.
    auto options = shell::win32::make_environment_options();
    void* object = options.get();
    using GetText = HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*);
    using PutText = HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR);
    using GetFlag = HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*);
    // Reads one text property and turns it into a string that can be compared. The check inside
    // must be an EXPECT, since an ASSERT returns without a value and this lambda returns one.
    auto text_at = [&](std::size_t slot) -> std::wstring {
        // Starts as a non-null pointer, so a getter that succeeds without writing its output
        // cannot pass for one that answered null.
        LPWSTR value = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(slot_of<GetText>(object, slot)(object, &value), S_OK) << "slot " << slot;
        // Null is a valid answer, meaning the property is not set, and becomes a visible text
        // because a string cannot be built from a null pointer.
        std::wstring text = value != nullptr ? value : L"(null)";
        // A string returned by a COM getter belongs to the caller and comes from the task
        // allocator. It is freed only after being copied into `text`; freeing null does nothing.
        CoTaskMemFree(value);
        return text;
    };
    // The SDK's WebView2EnvironmentOptions.h: CORE_WEBVIEW_TARGET_PRODUCT_VERSION.
    EXPECT_EQ(text_at(7), L"123.0.2420.47");  // get_TargetCompatibleBrowserVersion
    EXPECT_EQ(text_at(3), L"(null)");         // get_AdditionalBrowserArguments: none of ours
    EXPECT_EQ(text_at(5), L"(null)");         // get_Language: the engine's own
    // Starts as the opposite of the expected answer, so FALSE has to come from the getter.
    BOOL single_sign_on = TRUE;
    EXPECT_EQ(slot_of<GetFlag>(object, 9)(object, &single_sign_on), S_OK);
    EXPECT_EQ(single_sign_on, FALSE);
    // put_TargetCompatibleBrowserVersion at 8 sets what 7 reads.
    EXPECT_EQ(slot_of<PutText>(object, 8)(object, L"124.0.2478.51"), S_OK);
    // Reads the value back through the getter, because S_OK from the setter does not show that the
    // text was kept.
    EXPECT_EQ(text_at(7), L"124.0.2478.51");
}

// The engine asks an options object for the newer options interfaces by ID. The shell's object
// implements the first one alone, so it has to refuse the others: a wrong yes would have the
// engine call slots the object does not have.
TEST(WebView2Abi, OurOptionsAnswerOnlyTheFirstOptionsInterface) {
    auto options = shell::win32::make_environment_options();
    struct Row {
        const char* name;
        IID iid;
        // S_OK also means that a reference was added, which the loop gives back.
        HRESULT expected;
    };
    // The IDs are written out here and not taken from the shell's header, so a wrong constant
    // there cannot agree with itself.
    const Row rows[] = {
        {"IUnknown", {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}, S_OK},
        {"ICoreWebView2EnvironmentOptions",
         {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}}, S_OK},
        {"ICoreWebView2EnvironmentOptions2",
         {0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}}, E_NOINTERFACE},
        {"ICoreWebView2EnvironmentOptions3",
         {0x4A5C436E, 0xA9E3, 0x4A2E, {0x89, 0xC3, 0x91, 0x0D, 0x35, 0x13, 0xF5, 0xCC}}, E_NOINTERFACE},
        {"ICoreWebView2EnvironmentOptions4",
         {0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}}, E_NOINTERFACE},
        {"ICoreWebView2EnvironmentOptions5",
         {0x0AE35D64, 0xC47F, 0x4464, {0x81, 0x4E, 0x25, 0x9C, 0x34, 0x5D, 0x15, 0x01}}, E_NOINTERFACE},
        {"ICoreWebView2EnvironmentOptions6",
         {0x57D29CC3, 0xC84F, 0x42A0, {0xB0, 0xE2, 0xEF, 0xFB, 0xD5, 0xE1, 0x79, 0xDE}}, E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        // Not null at the start, so that the null expected after a refusal must have been written
        // by QueryInterface, as COM requires.
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(options->QueryInterface(row.iid, &answer), row.expected) << row.name;
        if (row.expected == S_OK) {
            // Both accepted IDs lead to the same address, since the object has one interface chain
            // and IUnknown is the start of it.
            EXPECT_EQ(answer, options.get()) << row.name;
            // Balances the reference that the successful query added; without it the object would
            // outlive `options`.
            options->Release();
        } else {
            EXPECT_EQ(answer, nullptr) << row.name;
        }
    }
}

}  // namespace
