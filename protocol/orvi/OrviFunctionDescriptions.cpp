// The function descriptions: one JSON object per function, in ascending order of the
// function names (upper-case letters before the underscore).
#include "protocol/orvi/OrviFunctionDescriptions.h"

namespace orvi {
namespace r0master {

namespace {
// 0 breakpoint_delete
const char kText0[] =
    "{\"descr\":\"Deletes a breakpoint.\",\"args\":{\"bptId\":{\"descr\":\"Id of the "
    "breakpoint to delete.\",\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unkno"
    "wn_instance_id\",\"E_unknown_breakpoint_id\",\"E_error_deleting_breakpoint\"],\"retval\":{"
    "\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 1 breakpoint_getAdditionalConditions
const char kText1[] =
    "{\"descr\":\"Gets the list of additional conditions supported by breakpoints of this "
    "instance.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"},\"type\":{\"descr\":\"Only list the conditions "
    "of this breakpoint type.\",\"optional\":true,\"type\":\"String\"}},\"errors\":[\"E_unknown"
    "_instance_id\",\"E_unsupported_breakpoint_type\"],\"retval\":{\"descr\":\"List of "
    "BreakpointConditionInfo Objects. Can be empty.\",\"type\":\"BreakpointConditionInfo[]\"}}";
// 2 breakpoint_getList
const char kText2[] =
    "{\"descr\":\"Gets the list of breakpoints set on this "
    "instance.\",\"args\":{\"bptId\":{\"descr\":\"Only return the breakpoint with this "
    "id.\",\"optional\":true,\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unkno"
    "wn_instance_id\",\"E_unknown_breakpoint_id\"],\"retval\":{\"descr\":\"List of "
    "BreakpointInfo Objects. Can be empty.\",\"type\":\"BreakpointInfo[]\"}}";
// 3 breakpoint_set
const char kText3[] =
    "{\"descr\":\"Sets a breakpoint.\",\"args\":{\"action\":{\"descr\":\"Action to perform "
    "when the breakpoint is hit.\",\"optional\":true,\"type\":\"BreakpointAction\"},\"address\""
    ":{\"descr\":\"Address of code and data breakpoints.\",\"optional\":true,\"type\":\"NumberU"
    "64\"},\"conditions\":{\"descr\":\"Additional conditions of the "
    "breakpoint.\",\"optional\":true,\"type\":\"Map[String]Value\"},\"dontStop\":{\"descr\":\"I"
    "f true, the simulation does not stop when the breakpoint is "
    "hit.\",\"optional\":true,\"type\":\"Boolean\"},\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"rscId\":{\"descr\":\""
    "Resource id of register breakpoints.\",\"optional\":true,\"type\":\"NumberU64\"},\"rwMode\""
    ":{\"descr\":\"Access mode of data and register breakpoints: 'r', 'w' or "
    "'rw'.\",\"optional\":true,\"defval\":\"rw\",\"type\":\"String\"},\"size\":{\"descr\":\"Siz"
    "e of the address range in bytes.\",\"optional\":true,\"type\":\"NumberU64\"},\"spaceId\":{"
    "\"descr\":\"Memory space id of code and data "
    "breakpoints.\",\"optional\":true,\"type\":\"NumberU64\"},\"syncEc\":{\"descr\":\"Synchrono"
    "us breakpoint hit event callback.\",\"optional\":true,\"defval\":false,\"type\":\"Boolean\""
    "},\"type\":{\"descr\":\"Breakpoint type, for example 'code', 'data' or "
    "'register'.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unsupported_"
    "breakpoint_type\",\"E_invalid_rwMode\",\"E_error_setting_breakpoint\"],\"retval\":{\"descr"
    "\":\"Id of the new breakpoint.\",\"type\":\"NumberU64\"}}";
// 4 debuggableState_getAcknowledge
const char kText4[] =
    "{\"descr\":\"Gets the debuggable-state-acknowledge flag of a specific "
    "instance.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"True if the instance is in a debuggable state.\",\"type\":\"Boolean\"}}";
// 5 debuggableState_setRequest
const char kText5[] =
    "{\"descr\":\"Sets or clears the debuggable-state-request flag in a specific instance. "
    "This flag is changed only by this function, and does not change "
    "spontaneously.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"},\"request\":{\"descr\":\"If missing or true, "
    "set the debuggable-state-request flag, that is, request to go into a debuggable state. If "
    "present and false, clear the debuggable-state-request flag, that is, resume normal "
    "execution. Default is true.\",\"optional\":true,\"defval\":true,\"type\":\"Boolean\"}},\"e"
    "rrors\":[\"E_unknown_instance_id\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 6 disassembler_disassembleOpcode
const char kText6[] =
    "{\"descr\":\"Disassembles one opcode.\",\"args\":{\"address\":{\"descr\":\"Address of the "
    "opcode.\",\"type\":\"NumberU64\"},\"context\":{\"descr\":\"Additional disassembly "
    "context.\",\"optional\":true,\"type\":\"Object\"},\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"mode\":{\"descr\":\""
    "Disassembly mode.\",\"type\":\"String\"},\"opcode\":{\"descr\":\"Opcode "
    "words.\",\"type\":\"NumberU64[]\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_disa"
    "ssembly_mode\"],\"retval\":{\"descr\":\"The disassembly of the "
    "opcode.\",\"type\":\"DisassemblyLine\"}}";
// 7 disassembler_getCurrentMode
const char kText7[] =
    "{\"descr\":\"Gets the current disassembly "
    "mode.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\""
    "descr\":\"Name of the current disassembly mode.\",\"type\":\"String\"}}";
// 8 disassembler_getDisassembly
const char kText8[] =
    "{\"descr\":\"Disassembles a range of memory.\",\"args\":{\"instId\":{\"descr\":\"Opaque "
    "number uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"address\":{\""
    "descr\":\"Start address.\",\"type\":\"NumberU64\"},\"attrib\":{\"descr\":\"Memory access "
    "attributes.\",\"optional\":true,\"type\":\"Object\"},\"count\":{\"descr\":\"Number of "
    "instructions to disassemble.\",\"type\":\"NumberU64\"},\"maxAddr\":{\"descr\":\"Do not "
    "disassemble beyond this address.\",\"optional\":true,\"type\":\"NumberU64\"},\"mode\":{\"d"
    "escr\":\"Disassembly mode.\",\"type\":\"String\"},\"spaceId\":{\"descr\":\"Memory space "
    "id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_memory_sp"
    "ace_id\",\"E_unknown_disassembly_mode\"],\"retval\":{\"descr\":\"List of disassembled "
    "lines.\",\"type\":\"DisassemblyLine[]\"}}";
// 9 disassembler_getModes
const char kText9[] =
    "{\"descr\":\"Gets the list of supported disassembly "
    "modes.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\""
    "descr\":\"List of DisassemblyMode Objects.\",\"type\":\"DisassemblyMode[]\"}}";
// 10 (not registered)
const char kText10[] =
    "{\"descr\":\"Event callback: called for every event of an event "
    "stream.\",\"args\":{\"instId\":{\"descr\":\"Target instance "
    "id.\",\"type\":\"NumberU64\"},\"esId\":{\"descr\":\"Event stream "
    "id.\",\"type\":\"NumberU64\"},\"fields\":{\"descr\":\"Names and values of the event "
    "source fields.\",\"type\":\"Map[String]Value\"},\"sInstId\":{\"descr\":\"Source instId: "
    "instance which generated and sent this event.\",\"type\":\"NumberU64\"},\"syncEc\":{\"desc"
    "r\":\"Synchronous callback behaviour.\",\"optional\":true,\"defval\":false,\"type\":\"Bool"
    "ean\"},\"time\":{\"descr\":\"Simulation time timestamp of the "
    "event.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"Function has no "
    "return value.\",\"type\":\"Null\"}}";
// 11 (not registered)
const char kText11[] =
    "{\"descr\":\"Clears all or part of the event ring buffer of a "
    "client.\",\"args\":{\"clearPercent\":{\"descr\":\"Percentage of the ring buffer to "
    "clear.\",\"optional\":true,\"defval\":100,\"type\":\"NumberU64\"},\"ecInstId\":{\"descr\":"
    "\"Client instance id.\",\"type\":\"NumberU64\"},\"mode\":{\"descr\":\"Clearing "
    "mode.\",\"optional\":true,\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\"],\"r"
    "etval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 12 (not registered)
const char kText12[] =
    "{\"descr\":\"Enables a ring buffer that collects the events of a "
    "client.\",\"args\":{\"ecInstId\":{\"descr\":\"Client instance "
    "id.\",\"type\":\"NumberU64\"},\"mode\":{\"descr\":\"Ring buffer "
    "mode.\",\"type\":\"String\"},\"sizeBytes\":{\"descr\":\"Size of the ring buffer in "
    "bytes.\",\"type\":\"NumberU64\"},\"sizeEvents\":{\"descr\":\"Size of the ring buffer in "
    "events.\",\"optional\":true,\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\""
    "],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 13 (not registered)
const char kText13[] =
    "{\"descr\":\"Called on a client with the events removed from its full ring "
    "buffer.\",\"args\":{\"events\":{\"descr\":\"The events removed from the ring "
    "buffer.\",\"type\":\"TraceEventData[]\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\""
    ":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 14 (not registered)
const char kText14[] =
    "{\"descr\":\"Reads the ring buffer of a client, optionally clearing "
    "it.\",\"args\":{\"clear\":{\"descr\":\"Clear the ring buffer after "
    "reading.\",\"optional\":true,\"defval\":false,\"type\":\"Boolean\"},\"ecInstId\":{\"descr\""
    ":\"Client instance id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\""
    "retval\":{\"descr\":\"The events in the ring buffer.\",\"type\":\"TraceEventData[]\"}}";
// 15 eventStream_create
const char kText15[] =
    "{\"descr\":\"Creates an event stream on an event source. Events are delivered to the "
    "callback function of the callback instance.\",\"args\":{\"instId\":{\"descr\":\"Opaque "
    "number uniquely identifying the target instance.\",\"optional\":true,\"type\":\"NumberU64\""
    "},\"counter\":{\"descr\":\"Create a counter "
    "stream.\",\"optional\":true,\"type\":\"Boolean\"},\"counterMode\":{\"descr\":\"Behaviour "
    "of a counter stream on overflow.\",\"optional\":true,\"type\":\"EventCounterMode\"},\"disa"
    "ble\":{\"descr\":\"Create the stream disabled.\",\"optional\":true,\"type\":\"Boolean\"},\""
    "ecFunc\":{\"descr\":\"Name of the event callback function; must start with "
    "'ec_'.\",\"optional\":true,\"type\":\"String\"},\"ecInstId\":{\"descr\":\"Instance id of "
    "the event callback instance.\",\"type\":\"NumberU64\"},\"evSrcId\":{\"descr\":\"Event "
    "source id.\",\"type\":\"NumberU64\"},\"fields\":{\"descr\":\"Names of the fields to "
    "deliver. All fields when missing.\",\"optional\":true,\"type\":\"String[]\"},\"ringBuffer\""
    ":{\"descr\":\"Collect the events in a ring "
    "buffer.\",\"optional\":true,\"type\":\"Boolean\"},\"startVal\":{\"descr\":\"Start value "
    "of a counter stream.\",\"optional\":true,\"type\":\"NumberU64\"},\"stop\":{\"descr\":\"Sto"
    "p the simulation on every event.\",\"optional\":true,\"type\":\"Boolean\"},\"syncEc\":{\"d"
    "escr\":\"Synchronous event callback.\",\"optional\":true,\"type\":\"Boolean\"}},\"errors\""
    ":[\"E_unknown_instance_id\",\"E_unknown_event_source_id\",\"E_unsupported_argument_value\""
    ",\"E_error_creating_event_stream\",\"E_error_enabling_event_stream\"],\"retval\":{\"descr\""
    ":\"Id of the new event stream.\",\"type\":\"NumberU64\"}}";
// 16 eventStream_destroy
const char kText16[] =
    "{\"descr\":\"Destroys an event stream.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"optional\":true,\"type\":\"NumberU64\"},\"es"
    "Id\":{\"descr\":\"Event stream id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_inst"
    "ance_id\",\"E_unknown_event_stream_id\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 17 eventStream_disable
const char kText17[] =
    "{\"descr\":\"Disables an event stream.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"optional\":true,\"type\":\"NumberU64\"},\"es"
    "Id\":{\"descr\":\"Event stream id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_inst"
    "ance_id\",\"E_unknown_event_stream_id\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 18 eventStream_enable
const char kText18[] =
    "{\"descr\":\"Enables an event stream.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"optional\":true,\"type\":\"NumberU64\"},\"es"
    "Id\":{\"descr\":\"Event stream id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_inst"
    "ance_id\",\"E_unknown_event_stream_id\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 19 eventStream_getCounter
const char kText19[] =
    "{\"descr\":\"Gets the counter value of a counter "
    "stream.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"esId\":{\"descr\":\"Event stream "
    "id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_event_str"
    "eam_id\"],\"retval\":{\"descr\":\"Current counter value.\",\"type\":\"NumberU64\"}}";
// 20 eventStream_getState
const char kText20[] =
    "{\"descr\":\"Gets the current state of an event stream's "
    "source.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"optional\":true,\"type\":\"NumberU64\"},\"esId\":{\"descr\":\"Event stream "
    "id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_event_str"
    "eam_id\"],\"retval\":{\"descr\":\"Field names and current "
    "values.\",\"type\":\"EventState\"}}";
// 21 eventStream_setTraceRanges
const char kText21[] =
    "{\"descr\":\"Sets the ranges of a field value for which events are "
    "delivered.\",\"args\":{\"aspect\":{\"descr\":\"Name of the field to filter on, or "
    "':pc'.\",\"type\":\"String\"},\"esId\":{\"descr\":\"Event stream "
    "id.\",\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number uniquely identifying "
    "the target instance.\",\"type\":\"NumberU64\"},\"ranges\":{\"descr\":\"Triples of start, "
    "end and mask.\",\"type\":\"NumberU64[]\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unkno"
    "wn_event_stream_id\",\"E_not_supported_for_event_source\"],\"retval\":{\"descr\":\"Functio"
    "n has no return value.\",\"type\":\"Null\"}}";
// 22 event_getEventSource
const char kText22[] =
    "{\"descr\":\"Gets the static information of one event source by "
    "name.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"name\":{\"descr\":\"Name of the event "
    "source.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_event_so"
    "urce\"],\"retval\":{\"descr\":\"EventSourceInfo Object of the event "
    "source.\",\"type\":\"EventSourceInfo\"}}";
// 23 event_getEventSources
const char kText23[] =
    "{\"descr\":\"Gets a list of all event sources of the "
    "instance.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"List of EventSourceInfo Objects. Can be "
    "empty.\",\"type\":\"EventSourceInfo[]\"}}";
// 24 image_clearMetaInfoList
const char kText24[] =
    "{\"descr\":\"Clears the list of image meta "
    "information.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id.\"],\"retv"
    "al\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 25 image_getMetaInfoList
const char kText25[] =
    "{\"descr\":\"Gets the list of meta information of loaded "
    "images.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id.\"],\"retval\":{\""
    "descr\":\"List of ImageMetaInfo Objects.\",\"type\":\"ImageMetaInfo[]\"}}";
// 26 image_loadData
const char kText26[] =
    "{\"descr\":\"Loads an image from data passed with the "
    "call.\",\"args\":{\"data\":{\"descr\":\"Image "
    "data.\",\"type\":\"NumberU64[]\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"path\":{\"descr\":\"Name of "
    "the image, for diagnostics.\",\"optional\":true,\"type\":\"String\"},\"rawAddr\":{\"descr\""
    ":\"Load address of a raw image.\",\"optional\":true,\"type\":\"NumberU64\"},\"rawSpaceId\""
    ":{\"descr\":\"Memory space of a raw image.\",\"optional\":true,\"type\":\"NumberU64\"},\"s"
    "ize\":{\"descr\":\"Size of the image in bytes.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_"
    "unknown_instance_id\",\"E_unknown_image_format\",\"E_image_format_error\"],\"retval\":{\"d"
    "escr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 27 image_loadDataPull
const char kText27[] =
    "{\"descr\":\"Loads an image whose data the instance pulls from the caller with "
    "image_loadDataRead.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"path\":{\"descr\":\"Name of "
    "the image, for diagnostics.\",\"optional\":true,\"type\":\"String\"},\"rawAddr\":{\"descr\""
    ":\"Load address of a raw image.\",\"optional\":true,\"type\":\"NumberU64\"},\"rawSpaceId\""
    ":{\"descr\":\"Memory space of a raw image.\",\"optional\":true,\"type\":\"NumberU64\"},\"t"
    "ag\":{\"descr\":\"Tag passed back to image_loadDataRead.\",\"type\":\"NumberU64\"}},\"erro"
    "rs\":[\"E_unknown_instance_id\",\"E_unknown_image_format\",\"E_image_format_error\"],\"ret"
    "val\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 28 image_loadDataRead
const char kText28[] =
    "{\"descr\":\"Reads a part of an image from the "
    "client.\",\"args\":{\"end\":{\"type\":\"Boolean\",\"descr\":\"Last read: the client may "
    "release the image.\",\"optional\":true},\"instId\":{\"type\":\"NumberU64\",\"descr\":\"Opa"
    "que number uniquely identifying the target "
    "instance.\"},\"position\":{\"type\":\"NumberU64\",\"descr\":\"Byte position of the "
    "read.\"},\"size\":{\"type\":\"NumberU64\",\"descr\":\"Number of bytes to "
    "read.\"},\"tag\":{\"type\":\"NumberU64\",\"descr\":\"Tag of the "
    "image.\"}},\"errors\":[\"E_unknown_instance_id\",\"E_io_error\"],\"retval\":{\"descr\":\"O"
    "bject with the members data and size.\",\"type\":\"ImageReadResult\"}}";
// 29 image_loadFile
const char kText29[] =
    "{\"descr\":\"Loads an image file from the host file "
    "system.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"path\":{\"descr\":\"Host path of the image "
    "file.\",\"type\":\"String\"},\"rawAddr\":{\"descr\":\"Load address of a raw "
    "image.\",\"optional\":true,\"type\":\"NumberU64\"},\"rawSpaceId\":{\"descr\":\"Memory "
    "space of a raw image.\",\"optional\":true,\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown"
    "_instance_id\",\"E_error_opening_file\",\"E_unknown_image_format\",\"E_image_format_error\""
    "],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 30 instanceRegistry_getInstanceInfoByInstId
const char kText30[] =
    "{\"descr\":\"Gets the InstanceInfo of an instance by its instance "
    "id.\",\"args\":{\"aInstId\":{\"descr\":\"Instance id to look "
    "up.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\"descr\""
    ":\"InstanceInfo Object of the instance.\",\"type\":\"InstanceInfo\"}}";
// 31 instanceRegistry_getInstanceInfoByName
const char kText31[] =
    "{\"descr\":\"Gets the InstanceInfo of an instance by its "
    "name.\",\"args\":{\"instName\":{\"descr\":\"Instance name to look "
    "up.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_name\"],\"retval\":{\"descr\""
    ":\"InstanceInfo Object of the instance.\",\"type\":\"InstanceInfo\"}}";
// 32 instanceRegistry_getList
const char kText32[] =
    "{\"descr\":\"Gets the list of registered instances.\",\"args\":{\"prefix\":{\"descr\":\"On"
    "ly list instances whose name starts with prefix.\",\"optional\":true,\"type\":\"String\"}}"
    ",\"errors\":[],\"retval\":{\"descr\":\"List of InstanceInfo "
    "Objects.\",\"type\":\"InstanceInfo[]\"}}";
// 33 instanceRegistry_registerInstance
const char kText33[] =
    "{\"descr\":\"Registers an instance with the instance "
    "registry.\",\"args\":{\"instName\":{\"descr\":\"Name of the "
    "instance.\",\"type\":\"String\"},\"channelId\":{\"descr\":\"Channel through which the "
    "instance receives messages.\",\"optional\":true,\"type\":\"NumberU64\"},\"uniquify\":{\"de"
    "scr\":\"Make the name unique by appending a number when it is already "
    "taken.\",\"optional\":true,\"defval\":false,\"type\":\"Boolean\"}},\"errors\":[\"E_invalid"
    "_instName\",\"E_instance_already_registered\"],\"retval\":{\"descr\":\"InstanceInfo "
    "Object of the registered instance.\",\"type\":\"InstanceInfo\"}}";
// 34 instanceRegistry_unregisterInstance
const char kText34[] =
    "{\"descr\":\"Unregisters an instance from the instance "
    "registry.\",\"args\":{\"aInstId\":{\"descr\":\"Instance id to "
    "unregister.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{"
    "\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 35 instance_checkFunctionSupport
const char kText35[] =
    "{\"descr\":\"Checks whether the instance supports a set of functions and "
    "arguments.\",\"args\":{\"functions\":{\"descr\":\"List of objects with a function name "
    "and optionally a list of argument names.\",\"type\":\"FunctionSupportRequest[]\"},\"instId"
    "\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\""
    "descr\":\"True if all functions and arguments are supported.\",\"type\":\"Boolean\"}}";
// 36 instance_getCppInterfaceOrviInstance
const char kText36[] =
    "{\"descr\":\"Gets the address of the C++ object of the instance, for clients in the same "
    "process.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"CppInterfacePointer Object.\",\"type\":\"CppInterfacePointer\"}}";
// 37 instance_getFunctionInfo
const char kText37[] =
    "{\"descr\":\"Returns a list of all functions supported by a specific instance and their "
    "meta information, for example the description, the mandatory and optional arguments, and "
    "the type of the return value.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the instance to query. Specifying the value 0 queries the list of functions "
    "supported by the global instance, for example "
    "instanceRegistry_registerInstance().\",\"type\":\"NumberU64\"},\"prefix\":{\"descr\":\"Get"
    " FunctionInfo only for functions whose name starts with 'prefix'. If this argument is "
    "missing or empty, all supported functions are "
    "returned.\",\"optional\":true,\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\"]"
    ",\"retval\":{\"descr\":\"Object that maps function names onto FunctionInfo Objects. The "
    "map might be empty, for example if 'prefix' does not match any "
    "function.\",\"type\":\"Map[String]FunctionInfo\"}}";
// 38 instance_getProperties
const char kText38[] =
    "{\"descr\":\"Gets the properties of the instance.\",\"args\":{\"instId\":{\"descr\":\"Opaq"
    "ue number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\""
    "descr\":\"Object that maps property names onto their "
    "values.\",\"type\":\"Map[String]Value\"}}";
// 39 instance_ping
const char kText39[] =
    "{\"descr\":\"This function has no effect on the instance. It is intended to be a "
    "no-op.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"payload\":{\"descr\":\"If present, this value is "
    "returned. If not present, Null is returned.\",\"optional\":true,\"type\":\"Value\"}},\"err"
    "ors\":[\"E_unknown_instance_id\"],\"retval\":{\"descr\":\"If 'payload' is present, it is "
    "returned, else Null is returned.\",\"type\":\"Value\"}}";
// 40 memory_getMemorySpaces
const char kText40[] =
    "{\"descr\":\"Gets a list of all memory spaces and their static "
    "information.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"List of MemorySpaceInfo Objects. Can be empty. If so, no memory can be "
    "read or written on this instance.\",\"type\":\"MemorySpaceInfo[]\"}}";
// 41 memory_getSidebandInfo
const char kText41[] =
    "{\"descr\":\"Gets sideband information of an "
    "address.\",\"args\":{\"address\":{\"descr\":\"Address.\",\"type\":\"NumberU64\"},\"attrib\""
    ":{\"descr\":\"Memory access attributes.\",\"optional\":true,\"type\":\"Map[String]Value\"}"
    ",\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"request\":{\"descr\":\"Names of the requested "
    "information.\",\"optional\":true,\"type\":\"String[]\"},\"spaceId\":{\"descr\":\"Memory "
    "space id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_mem"
    "ory_space_id\"],\"retval\":{\"descr\":\"Object that maps information names onto "
    "values.\",\"type\":\"Map[String]Value\"}}";
// 42 memory_getUsefulAddressTranslations
const char kText42[] =
    "{\"descr\":\"Gets the list of address translations the instance "
    "supports.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"List of MemorySupportedAddressTranslationResult "
    "Objects.\",\"type\":\"MemorySupportedAddressTranslationResult[]\"}}";
// 43 memory_read
const char kText43[] =
    "{\"descr\":\"Reads memory.\",\"args\":{\"address\":{\"descr\":\"Start "
    "address.\",\"type\":\"NumberU64\"},\"attrib\":{\"descr\":\"Memory access "
    "attributes.\",\"optional\":true,\"type\":\"Map[String]Value\"},\"byteWidth\":{\"descr\":\""
    "Width of each access in bytes.\",\"type\":\"NumberU64\"},\"count\":{\"descr\":\"Number of "
    "accesses.\",\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"spaceId\":{\"descr\":\"Memory"
    " space id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_me"
    "mory_space_id\",\"E_unaligned_access\",\"E_error_memory_abort\"],\"retval\":{\"descr\":\"M"
    "emoryReadResult Object.\",\"type\":\"MemoryReadResult\"}}";
// 44 memory_translateAddress
const char kText44[] =
    "{\"descr\":\"Translates an address from one memory space to "
    "another.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"},\"address\":{\"descr\":\"Address to "
    "translate.\",\"type\":\"NumberU64\"},\"outSpaceId\":{\"descr\":\"Memory space id of the "
    "result.\",\"type\":\"NumberU64\"},\"spaceId\":{\"descr\":\"Memory space id of the "
    "address.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_memo"
    "ry_space_id\",\"E_unsupported_translation\"],\"retval\":{\"descr\":\"MemoryAddressTranslat"
    "ionResult Object.\",\"type\":\"MemoryAddressTranslationResult\"}}";
// 45 memory_write
const char kText45[] =
    "{\"descr\":\"Writes memory.\",\"args\":{\"address\":{\"descr\":\"Start "
    "address.\",\"type\":\"NumberU64\"},\"attrib\":{\"descr\":\"Memory access "
    "attributes.\",\"optional\":true,\"type\":\"Map[String]Value\"},\"byteWidth\":{\"descr\":\""
    "Width of each access in bytes.\",\"type\":\"NumberU64\"},\"count\":{\"descr\":\"Number of "
    "accesses.\",\"type\":\"NumberU64\"},\"data\":{\"descr\":\"Data to "
    "write.\",\"type\":\"NumberU64[]\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"spaceId\":{\"descr\":\"Memory"
    " space id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_me"
    "mory_space_id\",\"E_unaligned_access\",\"E_error_memory_abort\"],\"retval\":{\"descr\":\"M"
    "emoryWriteResult Object.\",\"type\":\"MemoryWriteResult\"}}";
// 46 perInstanceExecution_getState
const char kText46[] =
    "{\"descr\":\"Gets whether the instance executes.\",\"args\":{\"instId\":{\"descr\":\"Opaqu"
    "e number uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":["
    "\"E_unknown_instance_id\"],\"retval\":{\"descr\":\"Object with the member "
    "enable.\",\"type\":\"Object\"}}";
// 47 perInstanceExecution_getStateAll
const char kText47[] =
    "{\"descr\":\"Gets the execution state of all instances that support per-instance "
    "execution.\",\"args\":{},\"errors\":[],\"retval\":{\"descr\":\"Object that maps instance "
    "ids onto execution states.\",\"type\":\"Object\"}}";
// 48 perInstanceExecution_setState
const char kText48[] =
    "{\"descr\":\"Enables or disables the execution of the "
    "instance.\",\"args\":{\"enable\":{\"descr\":\"True to execute, false to hold the "
    "instance.\",\"type\":\"Boolean\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instan"
    "ce_id\"],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 49 perInstanceExecution_setStateAll
const char kText49[] =
    "{\"descr\":\"Enables or disables the execution of a set of "
    "instances.\",\"args\":{\"enable\":{\"descr\":\"True to execute, false to hold the "
    "instances.\",\"type\":\"Boolean\"},\"instanceSet\":{\"descr\":\"Instance "
    "ids.\",\"type\":\"NumberU64[]\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\"des"
    "cr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 50 plugin_getInstantiationParameterInfo
const char kText50[] =
    "{\"descr\":\"Gets the instantiation parameters of a "
    "plug-in.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retva"
    "l\":{\"descr\":\"List of ResourceInfo Objects.\",\"type\":\"ResourceInfo[]\"}}";
// 51 (not registered)
const char kText51[] =
    "{\"descr\":\"Instantiates a plug-in.\",\"args\":{\"instName\":{\"type\":\"String\",\"descr"
    "\":\"Name of the new plug-in instance.\",\"optional\":true},\"paramValues\":{\"descr\":\"I"
    "nstantiation parameter values.\",\"optional\":true,\"type\":\"InstantiationParameterValue["
    "]\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\"descr\":\"InstantiationResult "
    "Object.\",\"type\":\"InstantiationResult\"}}";
// 52 plugin_load
const char kText52[] =
    "{\"descr\":\"Loads a plug-in library.\",\"args\":{\"path\":{\"descr\":\"Host path of the "
    "plug-in library.\",\"type\":\"String\"}},\"errors\":[\"E_error_loading_dso\",\"E_invalid_p"
    "lugin\",\"E_plugin_already_loaded\"],\"retval\":{\"descr\":\"List of InstanceInfo Objects "
    "of the instances the plug-in created.\",\"type\":\"InstanceInfo[]\"}}";
// 53 resource_getList
const char kText53[] =
    "{\"descr\":\"Gets the list of resources.\",\"args\":{\"group\":{\"descr\":\"Only list the "
    "resources of this group.\",\"optional\":true,\"type\":\"String\"},\"instId\":{\"descr\":\""
    "Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"rscId\":{\"descr\":\"Only list this "
    "resource.\",\"optional\":true,\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id"
    "\",\"E_unknown_resource_group\",\"E_unknown_resource_id\"],\"retval\":{\"descr\":\"List "
    "of ResourceInfo Objects.\",\"type\":\"ResourceInfo[]\"}}";
// 54 resource_getListOfResourceGroups
const char kText54[] =
    "{\"descr\":\"Gets the list of resource groups.\",\"args\":{\"instId\":{\"descr\":\"Opaque "
    "number uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\""
    "E_unknown_instance_id\"],\"retval\":{\"descr\":\"List of ResourceGroupInfo "
    "Objects.\",\"type\":\"ResourceGroupInfo[]\"}}";
// 55 resource_read
const char kText55[] =
    "{\"descr\":\"Reads resources.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"rscIds\":{\"descr\":\"Resourc"
    "e ids.\",\"type\":\"NumberU64[]\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_reso"
    "urce_id\"],\"retval\":{\"descr\":\"ResourceReadResult "
    "Object.\",\"type\":\"ResourceReadResult\"}}";
// 56 resource_write
const char kText56[] =
    "{\"descr\":\"Writes resources.\",\"args\":{\"data\":{\"descr\":\"Data words of the "
    "numeric resources.\",\"type\":\"NumberU64[]\"},\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"rscIds\":{\"descr\":"
    "\"Resource ids.\",\"type\":\"NumberU64[]\"},\"strings\":{\"descr\":\"Values of the string "
    "resources.\",\"optional\":true,\"type\":\"String[]\"}},\"errors\":[\"E_unknown_instance_id"
    "\",\"E_unknown_resource_id\",\"E_data_size_error\"],\"retval\":{\"descr\":\"ResourceWriteR"
    "esult Object.\",\"type\":\"ResourceWriteResult\"}}";
// 57 semihosting_notImplemented
const char kText57[] =
    "{\"descr\":\"Tells the instance that the client does not implement the current "
    "semihosting call.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying "
    "the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"r"
    "etval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 58 semihosting_provideInputData
const char kText58[] =
    "{\"descr\":\"Provides input data for a semihosting "
    "read.\",\"args\":{\"data\":{\"descr\":\"Input "
    "data.\",\"type\":\"NumberU64[]\"},\"fDes\":{\"descr\":\"File "
    "descriptor.\",\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"size\":{\"descr\":\"Size of "
    "the data in bytes.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_un"
    "known_file_descriptor\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 59 semihosting_return
const char kText59[] =
    "{\"descr\":\"Completes the current semihosting call with a return "
    "value.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"retval\":{\"descr\":\"Return value of the "
    "semihosting call.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retv"
    "al\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 60 service_connect
const char kText60[] =
    "{\"descr\":\"Connects to an Orvi service over "
    "TCP.\",\"args\":{\"hostname\":{\"descr\":\"Host name of the "
    "service.\",\"type\":\"String\"},\"port\":{\"descr\":\"TCP port of the "
    "service.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_connection_refused\",\"E_unknown_hostn"
    "ame\",\"E_already_connected\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 61 service_disconnect
const char kText61[] =
    "{\"descr\":\"Disconnects from an Orvi service.\",\"args\":{\"hostname\":{\"descr\":\"Host "
    "name of the service.\",\"type\":\"String\"},\"port\":{\"descr\":\"TCP port of the "
    "service.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_not_connected\"],\"retval\":{\"descr\""
    ":\"Function has no return value.\",\"type\":\"Null\"}}";
// 62 simulationTime_get
const char kText62[] =
    "{\"descr\":\"Gets the current simulation time and whether it "
    "progresses.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"Simulati"
    "onTimeObject with the members ticks, tickHz and "
    "running.\",\"type\":\"SimulationTimeObject\"}}";
// 63 simulationTime_run
const char kText63[] =
    "{\"descr\":\"Starts simulation time.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retva"
    "l\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 64 (not registered)
const char kText64[] =
    "{\"descr\":\"Starts simulation time and stops it again once every instance with the "
    "debuggable-state request set has acknowledged "
    "it.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"Function has "
    "no return value.\",\"type\":\"Null\"}}";
// 65 simulationTime_stop
const char kText65[] =
    "{\"descr\":\"Stops simulation time.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retva"
    "l\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 66 simulation_getInstantiationParameterInfo
const char kText66[] =
    "{\"descr\":\"Gets the instantiation parameters of the "
    "simulation.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"},\"prefix\":{\"descr\":\"Only list parameters "
    "whose name is prefix or starts with prefix followed by a "
    "dot.\",\"type\":\"String\",\"optional\":true}},\"errors\":[],\"retval\":{\"descr\":\"List "
    "of ResourceInfo Objects.\",\"type\":\"ResourceInfo[]\"}}";
// 67 simulation_instantiate
const char kText67[] =
    "{\"descr\":\"Instantiates the simulation with the instantiation parameter values set so "
    "far.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"InstantiationRe"
    "sult Object.\",\"type\":\"InstantiationResult\"}}";
// 68 simulation_requestShutdown
const char kText68[] =
    "{\"descr\":\"Requests the simulation to shut "
    "down.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"Function has "
    "no return value.\",\"type\":\"Null\"}}";
// 69 simulation_reset
const char kText69[] =
    "{\"descr\":\"Resets the simulation.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"allowPartialReset\":"
    "{\"descr\":\"Allow a reset that does not reset every "
    "component.\",\"optional\":true,\"defval\":false,\"type\":\"Boolean\"}},\"errors\":[\"E_ful"
    "l_reset_not_supported\",\"E_simulation_running\"],\"retval\":{\"descr\":\"Function has no "
    "return value.\",\"type\":\"Null\"}}";
// 70 simulation_setInstantiationParameterValues
const char kText70[] =
    "{\"descr\":\"Sets instantiation parameter "
    "values.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"data\":{\"descr\":\"List of objects with the "
    "members name and value.\",\"type\":\"InstantiationParameterValue[]\"}},\"errors\":[],\"ret"
    "val\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 71 simulation_waitForInstantiation
const char kText71[] =
    "{\"descr\":\"Returns when the simulation has been instantiated and its initial reset is "
    "complete.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"}},\"errors\":[],\"retval\":{\"descr\":\"Function"
    " has no return value.\",\"type\":\"Null\"}}";
// 72 step_getRemainingSteps
const char kText72[] =
    "{\"descr\":\"Gets the number of steps that remain of the current step "
    "request.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the "
    "target instance.\",\"type\":\"NumberU64\"},\"unit\":{\"descr\":\"Step "
    "unit.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unit_not_supported"
    "\"],\"retval\":{\"descr\":\"Number of remaining steps.\",\"type\":\"NumberU64\"}}";
// 73 step_getStepCounterValue
const char kText73[] =
    "{\"descr\":\"Gets the value of the step counter.\",\"args\":{\"instId\":{\"descr\":\"Opaqu"
    "e number uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"unit\":{\"d"
    "escr\":\"Step unit.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unit"
    "_not_supported\"],\"retval\":{\"descr\":\"Step counter value.\",\"type\":\"NumberU64\"}}";
// 74 step_setup
const char kText74[] =
    "{\"descr\":\"Sets up a step request for the next "
    "run.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"steps\":{\"descr\":\"Number of "
    "steps.\",\"type\":\"NumberU64\"},\"unit\":{\"descr\":\"Step "
    "unit.\",\"type\":\"String\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unit_not_supported"
    "\"],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 75 (not registered)
const char kText75[] =
    "{\"descr\":\"Queries the current sync-level "
    "state.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\"],\"retval\":{\""
    "descr\":\"SyncLevelState Object.\",\"type\":\"SyncLevelState\"}}";
// 76 (not registered)
const char kText76[] =
    "{\"descr\":\"Releases a request for a minimum sync "
    "level.\",\"args\":{\"instId\":{\"descr\":\"Opaque number uniquely identifying the target "
    "instance.\",\"type\":\"NumberU64\"},\"syncLevel\":{\"descr\":\"Sync "
    "level.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_sync_l"
    "evel\"],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
// 77 (not registered)
const char kText77[] =
    "{\"descr\":\"Requests a minimum sync level.\",\"args\":{\"instId\":{\"descr\":\"Opaque "
    "number uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"syncLevel\":{"
    "\"descr\":\"Sync level.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\""
    "E_unknown_sync_level\"],\"retval\":{\"descr\":\"Function has no return "
    "value.\",\"type\":\"Null\"}}";
// 78 table_getList
const char kText78[] =
    "{\"descr\":\"Gets the list of tables.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unkno"
    "wn_instance_id\"],\"retval\":{\"descr\":\"List of TableInfo "
    "Objects.\",\"type\":\"TableInfo[]\"}}";
// 79 table_read
const char kText79[] =
    "{\"descr\":\"Reads rows of a table.\",\"args\":{\"count\":{\"descr\":\"Number of rows to "
    "read.\",\"optional\":true,\"type\":\"NumberU64\"},\"index\":{\"descr\":\"Index of the "
    "first row.\",\"type\":\"NumberU64\"},\"instId\":{\"descr\":\"Opaque number uniquely "
    "identifying the target instance.\",\"type\":\"NumberU64\"},\"tableId\":{\"descr\":\"Table "
    "id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_table_id\""
    ",\"E_index_out_of_range\"],\"retval\":{\"descr\":\"TableReadResult "
    "Object.\",\"type\":\"TableReadResult\"}}";
// 80 table_write
const char kText80[] =
    "{\"descr\":\"Writes rows of a table.\",\"args\":{\"instId\":{\"descr\":\"Opaque number "
    "uniquely identifying the target instance.\",\"type\":\"NumberU64\"},\"records\":{\"descr\""
    ":\"Rows to write.\",\"type\":\"TableRecord[]\"},\"tableId\":{\"descr\":\"Table "
    "id.\",\"type\":\"NumberU64\"}},\"errors\":[\"E_unknown_instance_id\",\"E_unknown_table_id\""
    ",\"E_index_out_of_range\"],\"retval\":{\"descr\":\"TableWriteResult "
    "Object.\",\"type\":\"TableWriteResult\"}}";
// 81 tcpServer_getPort
const char kText81[] =
    "{\"descr\":\"Gets the port of the running Orvi TCP "
    "server.\",\"args\":{},\"errors\":[\"E_server_not_running\"],\"retval\":{\"descr\":\"TCP "
    "port number.\",\"type\":\"NumberU64\"}}";
// 82 tcpServer_start
const char kText82[] =
    "{\"descr\":\"Starts the Orvi TCP server on the first free port of a "
    "range.\",\"args\":{\"maxPort\":{\"descr\":\"Last port to "
    "try.\",\"type\":\"NumberU64\"},\"minPort\":{\"type\":\"NumberU64\",\"descr\":\"First port "
    "to try.\"}},\"errors\":[\"E_server_already_running\",\"E_socket_error\"],\"retval\":{\"des"
    "cr\":\"TCP port number of the server.\",\"type\":\"NumberU64\"}}";
// 83 tcpServer_stop
const char kText83[] =
    "{\"descr\":\"Stops the Orvi TCP server.\",\"args\":{},\"errors\":[\"E_server_not_running\""
    "],\"retval\":{\"descr\":\"Function has no return value.\",\"type\":\"Null\"}}";
}  // namespace

const OrviFunctionDescriptionEntry kOrviFunctionDescriptions[84] = {
    {"breakpoint_delete", kText0},
    {"breakpoint_getAdditionalConditions", kText1},
    {"breakpoint_getList", kText2},
    {"breakpoint_set", kText3},
    {"debuggableState_getAcknowledge", kText4},
    {"debuggableState_setRequest", kText5},
    {"disassembler_disassembleOpcode", kText6},
    {"disassembler_getCurrentMode", kText7},
    {"disassembler_getDisassembly", kText8},
    {"disassembler_getModes", kText9},
    {nullptr, kText10},
    {nullptr, kText11},
    {nullptr, kText12},
    {nullptr, kText13},
    {nullptr, kText14},
    {"eventStream_create", kText15},
    {"eventStream_destroy", kText16},
    {"eventStream_disable", kText17},
    {"eventStream_enable", kText18},
    {"eventStream_getCounter", kText19},
    {"eventStream_getState", kText20},
    {"eventStream_setTraceRanges", kText21},
    {"event_getEventSource", kText22},
    {"event_getEventSources", kText23},
    {"image_clearMetaInfoList", kText24},
    {"image_getMetaInfoList", kText25},
    {"image_loadData", kText26},
    {"image_loadDataPull", kText27},
    {"image_loadDataRead", kText28},
    {"image_loadFile", kText29},
    {"instanceRegistry_getInstanceInfoByInstId", kText30},
    {"instanceRegistry_getInstanceInfoByName", kText31},
    {"instanceRegistry_getList", kText32},
    {"instanceRegistry_registerInstance", kText33},
    {"instanceRegistry_unregisterInstance", kText34},
    {"instance_checkFunctionSupport", kText35},
    {"instance_getCppInterfaceOrviInstance", kText36},
    {"instance_getFunctionInfo", kText37},
    {"instance_getProperties", kText38},
    {"instance_ping", kText39},
    {"memory_getMemorySpaces", kText40},
    {"memory_getSidebandInfo", kText41},
    {"memory_getUsefulAddressTranslations", kText42},
    {"memory_read", kText43},
    {"memory_translateAddress", kText44},
    {"memory_write", kText45},
    {"perInstanceExecution_getState", kText46},
    {"perInstanceExecution_getStateAll", kText47},
    {"perInstanceExecution_setState", kText48},
    {"perInstanceExecution_setStateAll", kText49},
    {"plugin_getInstantiationParameterInfo", kText50},
    {nullptr, kText51},
    {"plugin_load", kText52},
    {"resource_getList", kText53},
    {"resource_getListOfResourceGroups", kText54},
    {"resource_read", kText55},
    {"resource_write", kText56},
    {"semihosting_notImplemented", kText57},
    {"semihosting_provideInputData", kText58},
    {"semihosting_return", kText59},
    {"service_connect", kText60},
    {"service_disconnect", kText61},
    {"simulationTime_get", kText62},
    {"simulationTime_run", kText63},
    {nullptr, kText64},
    {"simulationTime_stop", kText65},
    {"simulation_getInstantiationParameterInfo", kText66},
    {"simulation_instantiate", kText67},
    {"simulation_requestShutdown", kText68},
    {"simulation_reset", kText69},
    {"simulation_setInstantiationParameterValues", kText70},
    {"simulation_waitForInstantiation", kText71},
    {"step_getRemainingSteps", kText72},
    {"step_getStepCounterValue", kText73},
    {"step_setup", kText74},
    {nullptr, kText75},
    {nullptr, kText76},
    {nullptr, kText77},
    {"table_getList", kText78},
    {"table_read", kText79},
    {"table_write", kText80},
    {"tcpServer_getPort", kText81},
    {"tcpServer_start", kText82},
    {"tcpServer_stop", kText83},
};

namespace orviFunctionDescription {
const char* const breakpoint_delete = kText0;
const char* const breakpoint_getAdditionalConditions = kText1;
const char* const breakpoint_getList = kText2;
const char* const breakpoint_set = kText3;
const char* const debuggableState_getAcknowledge = kText4;
const char* const debuggableState_setRequest = kText5;
const char* const disassembler_disassembleOpcode = kText6;
const char* const disassembler_getCurrentMode = kText7;
const char* const disassembler_getDisassembly = kText8;
const char* const disassembler_getModes = kText9;
const char* const eventStream_create = kText15;
const char* const eventStream_destroy = kText16;
const char* const eventStream_disable = kText17;
const char* const eventStream_enable = kText18;
const char* const eventStream_getCounter = kText19;
const char* const eventStream_getState = kText20;
const char* const eventStream_setTraceRanges = kText21;
const char* const event_getEventSource = kText22;
const char* const event_getEventSources = kText23;
const char* const image_clearMetaInfoList = kText24;
const char* const image_getMetaInfoList = kText25;
const char* const image_loadData = kText26;
const char* const image_loadDataPull = kText27;
const char* const image_loadDataRead = kText28;
const char* const image_loadFile = kText29;
const char* const instanceRegistry_getInstanceInfoByInstId = kText30;
const char* const instanceRegistry_getInstanceInfoByName = kText31;
const char* const instanceRegistry_getList = kText32;
const char* const instanceRegistry_registerInstance = kText33;
const char* const instanceRegistry_unregisterInstance = kText34;
const char* const instance_checkFunctionSupport = kText35;
const char* const instance_getCppInterfaceOrviInstance = kText36;
const char* const instance_getFunctionInfo = kText37;
const char* const instance_getProperties = kText38;
const char* const instance_ping = kText39;
const char* const memory_getMemorySpaces = kText40;
const char* const memory_getSidebandInfo = kText41;
const char* const memory_getUsefulAddressTranslations = kText42;
const char* const memory_read = kText43;
const char* const memory_translateAddress = kText44;
const char* const memory_write = kText45;
const char* const perInstanceExecution_getState = kText46;
const char* const perInstanceExecution_getStateAll = kText47;
const char* const perInstanceExecution_setState = kText48;
const char* const perInstanceExecution_setStateAll = kText49;
const char* const plugin_getInstantiationParameterInfo = kText50;
const char* const plugin_load = kText52;
const char* const resource_getList = kText53;
const char* const resource_getListOfResourceGroups = kText54;
const char* const resource_read = kText55;
const char* const resource_write = kText56;
const char* const semihosting_notImplemented = kText57;
const char* const semihosting_provideInputData = kText58;
const char* const semihosting_return = kText59;
const char* const service_connect = kText60;
const char* const service_disconnect = kText61;
const char* const simulationTime_get = kText62;
const char* const simulationTime_run = kText63;
const char* const simulationTime_stop = kText65;
const char* const simulation_getInstantiationParameterInfo = kText66;
const char* const simulation_instantiate = kText67;
const char* const simulation_requestShutdown = kText68;
const char* const simulation_reset = kText69;
const char* const simulation_setInstantiationParameterValues = kText70;
const char* const simulation_waitForInstantiation = kText71;
const char* const step_getRemainingSteps = kText72;
const char* const step_getStepCounterValue = kText73;
const char* const step_setup = kText74;
const char* const table_getList = kText78;
const char* const table_read = kText79;
const char* const table_write = kText80;
const char* const tcpServer_getPort = kText81;
const char* const tcpServer_start = kText82;
const char* const tcpServer_stop = kText83;
const char* const plugin_instantiate_arguments = kText51;
const char* const eventCallback = kText10;
}  // namespace orviFunctionDescription

}  // namespace r0master
}  // namespace orvi
