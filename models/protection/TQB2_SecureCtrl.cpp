/*
 * Models a secure control block in two variants, board and subsystem, and filters memory accesses
 * by what its registers say. Bus accesses come in through four slaves, one per register block;
 * access() checks them and blockKey() turns block and offset into the id under which the register
 * table finds a behaviour. The write behaviours store the value, drive the output signals and,
 * where routing depends on it, end in revokeRoutes(). On the filter side remap() looks up the
 * region of the address, applies the rule for its kind and passes most refusals to refuse(), which
 * records and signals them. platformType picks the map and the rules.
 */
#include "models/protection/TQB2_SecureCtrl.h"

#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using S = Component__TQB2_SecureCtrl;
using State = tq::Signal::State;
using Attributes = pv::TransactionAttributes;

// platform_type 0 selects the board behaviour, and the code below treats the other values alike as
// subsystem platforms. The block configurations accept values up to 49, more than the gated span
// can use; tableWords() and configureGate() clamp them.
constexpr ParameterSpec kParameters[] = {
    parameter<&S::nscCfg0>(0x10000000, "NSC_CFG_0", "false",
                           "Whether 0x10000000..0x1FFFFFFF is non-secure-callable"),
    parameter<&S::nscCfg1>(0x10000001, "NSC_CFG_1", "false",
                           "Whether 0x30000000..0x3FFFFFFF is non-secure-callable"),
    parameter<&S::disableGating>(0x10000006, "DISABLE_GATING", "false",
                                 "Disable Memory gating logic"),
    parameter<&S::flashBlockCfg>(0x10000080, "FLASH_BLOCK_CFG", "0x3",
                                 "Flash Block size configuration")
        .range(0, 49),
    parameter<&S::sramBlockCfg>(0x10000081, "SRAM_BLOCK_CFG", "0x3",
                                "SRAM Block size configuration")
        .range(0, 49),
    parameter<&S::flashWatermarkSupported>(0x10000082, "FLASH_WATERMARK_SUPPORTED", "true",
                                           "Flash Watermark supported"),
    parameter<&S::sramWatermarkSupported>(0x10000083, "SRAM_WATERMARK_SUPPORTED", "true",
                                          "SRAM Watermark supported"),
    parameter<&S::platformType>(0x1000005F, "platform_type", "0",
                                "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0")
        .range(0, 4),
    parameter<&S::apbPpcExpDis0>(
        0x10000061, "APBPPCEXP_DIS0", "0x0000",
        "Disables support for individual bits on the APBNSPPCEXP0 and APBPPPCEXP0 buses")
        .range(0, 0xFFFF),
    parameter<&S::apbPpcExpDis1>(
        0x10000062, "APBPPCEXP_DIS1", "0x0000",
        "Disables support for individual bits on the APBNSPPCEXP1 and APBPPPCEXP1 buses")
        .range(0, 0xFFFF),
    parameter<&S::apbPpcExpDis2>(
        0x10000063, "APBPPCEXP_DIS2", "0x0000",
        "Disables support for individual bits on the APBNSPPCEXP2 and APBPPPCEXP2 buses")
        .range(0, 0xFFFF),
    parameter<&S::apbPpcExpDis3>(
        0x10000064, "APBPPCEXP_DIS3", "0x0000",
        "Disables support for individual bits on the APBNSPPCEXP3 and APBPPPCEXP3 buses")
        .range(0, 0xFFFF),
    parameter<&S::ahbPpcExpDis0>(
        0x10000065, "AHBPPCEXP_DIS0", "0x0000",
        "Disables support for individual bits on the AHBNSPPCEXP0 and AHBPPPCEXP0 buses")
        .range(0, 0xFFFF),
    parameter<&S::ahbPpcExpDis1>(
        0x10000066, "AHBPPCEXP_DIS1", "0x0000",
        "Disables support for individual bits on the AHBNSPPCEXP1 and AHBPPPCEXP1 buses")
        .range(0, 0xFFFF),
    parameter<&S::ahbPpcExpDis2>(
        0x10000067, "AHBPPCEXP_DIS2", "0x0000",
        "Disables support for individual bits on the AHBNSPPCEXP2 and AHBPPPCEXP2 buses")
        .range(0, 0xFFFF),
    parameter<&S::ahbPpcExpDis3>(
        0x10000068, "AHBPPCEXP_DIS3", "0x0000",
        "Disables support for individual bits on the AHBNSPPCEXP3 and AHBPPPCEXP3 buses")
        .range(0, 0xFFFF),
};

// A register's id is its block's base plus its offset there (blockKey); the mechanism decodes
// both the bus and the debugger by it. Writes reach the behaviours cut to the declared mask.
// In the order the debugger lists them.
constexpr RegisterSpec kRegisters[] = {
    reg<&S::ctrl>("CTRL", 0x0000000, 0x0001000F, "Debug Authentication and Default Slave Control")
        .onWrite<&S::writeCtrlRegister>(),
    reg<&S::cpuWait>("CPUWAIT", 0x000000C, 2, "Cpu Wait Control")
        .onWrite<&S::writeCpuWaitRegister>(),
    reg<&S::secErrState>("SecErrState", 0x0000008, 0, "Secure Error (SecureErrorIRQ) status")
        .onWrite<&S::clearSecErrState>(),
    reg<&S::ahbSelCtrl0>("AHBSELCTRL0", 0x0000020, 0, "AHBSELCTRL0")
        .onWrite<&S::writeAhbSelCtrl0Register>(),
    reg("AHBSELCTRL1", 0x0000024, "AHBSELCTRL1").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("AHBSELCTRL2", 0x0000028, "AHBSELCTRL2").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("AHBSELCTRL3", 0x000002C, "AHBSELCTRL3").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg<&S::apbSelCtrl0>("APBSELCTRL0", 0x0000030, 0, "APBSELCTRL0")
        .onWrite<&S::storeGating<&S::apbSelCtrl0>>()
        .writeMask(0x811F0177u),
    reg("APBSELCTRL1", 0x0000034, "APBSELCTRL1").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("APBSELCTRL2", 0x0000038, "APBSELCTRL2").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("APBSELCTRL3", 0x000003C, "APBSELCTRL3").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg<&S::ahbSapCtrl0>("AHBSAPCTRL0", 0x0000040, 0, "AHBSAPCTRL0")
        .onWrite<&S::storeGating<&S::ahbSapCtrl0>>()
        .writeMask(0x0001830Fu),
    reg("AHBSAPCTRL1", 0x0000044, "AHBSAPCTRL1").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("AHBSAPCTRL2", 0x0000048, "AHBSAPCTRL2").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("AHBSAPCTRL3", 0x000004C, "AHBSAPCTRL3").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg<&S::apbSapCtrl0>("APBSAPCTRL0", 0x0000050, 0, "APBSAPCTRL0")
        .onWrite<&S::storeGating<&S::apbSapCtrl0>>()
        .writeMask(0x811F0177u),
    reg("APBSAPCTRL1", 0x0000054, "APBSAPCTRL1").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("APBSAPCTRL2", 0x0000058, "APBSAPCTRL2").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg("APBSAPCTRL3", 0x000005C, "APBSAPCTRL3").onRead<&S::readZero>().onWrite<&S::ignore>(),
    reg<&S::ahbNsApCtrl0>("AHBNSAPCTRL0", 0x0010030, 0, "AHBNSAPCTRL0")
        .onWrite<&S::storeGating<&S::ahbNsApCtrl0>>()
        .writeMask(0x0001830Fu),
    reg<&S::apbNsApCtrl0>("APBNSAPCTRL0", 0x0010040, 0, "APBNSAPCTRL0")
        .onWrite<&S::storeGating<&S::apbNsApCtrl0>>()
        .writeMask(0x0001830Fu),
    reg("FLASH_CTRL", 0x0001000, "Flash Gating Control register")
        .onRead<&S::readGateCtrl<false>>()
        .onWrite<&S::writeGateCtrl<false>>()
        .writeMask(0x33u),
    reg("FLASH_WMK_RBAR", 0x0001008, "Flash Non-Secure region watermark Base")
        .onRead<&S::readGateRbar<false>>()
        .onWrite<&S::writeGateRbar<false>>()
        .writeMask(0x00FFFFE0u),
    reg("FLASH_WMK_RLAR", 0x000100C, "Flash Non-Secure region watermark Limit")
        .onRead<&S::readGateRlar<false>>()
        .onWrite<&S::writeGateRlar<false>>(),
    reg("FLASH_BLK_MAX", 0x0001010, "Flash Maximum value of block based index register")
        .onRead<&S::readGateBlkMax<false>>()
        .onWrite<&S::ignore>(),
    reg("FLASH_BLK_CFG", 0x0001014, "Flash Block size Configuration Register")
        .onRead<&S::readGateBlkCfg<false>>()
        .onWrite<&S::ignore>(),
    reg("FLASH_BLK_IDX", 0x0001018,
        "Flash Block Index value for accessing block basesd look up table")
        .onRead<&S::readGateBlkIdx<false>>()
        .onWrite<&S::writeGateBlkIdx<false>>(),
    reg("FLASH_BLK_LUT", 0x000101C, "Flash Block based gating Look Up Table")
        .onRead<&S::readGateBlkLut<false>>()
        .onWrite<&S::writeGateBlkLut<false>>(),
    reg("SRAM_CTRL", 0x0003000, "SRAM Gating Control register")
        .onRead<&S::readGateCtrl<true>>()
        .onWrite<&S::writeGateCtrl<true>>()
        .writeMask(0x33u),
    reg("SRAM_WMK_RBAR", 0x0003008, "SRAM Non-Secure region watermark Base")
        .onRead<&S::readGateRbar<true>>()
        .onWrite<&S::writeGateRbar<true>>()
        .writeMask(0x00FFFFE0u),
    reg("SRAM_WMK_RLAR", 0x000300C, "SRAM Non-Secure region watermark Limit")
        .onRead<&S::readGateRlar<true>>()
        .onWrite<&S::writeGateRlar<true>>(),
    reg("SRAM_BLK_MAX", 0x0003010, "SRAM Maximum value of block based index register")
        .onRead<&S::readGateBlkMax<true>>()
        .onWrite<&S::ignore>(),
    reg("SRAM_BLK_CFG", 0x0003014, "SRAM Block size Configuration Register")
        .onRead<&S::readGateBlkCfg<true>>()
        .onWrite<&S::ignore>(),
    reg("SRAM_BLK_IDX", 0x0003018,
        "SRAM Block Index value for accessing block basesd look up table")
        .onRead<&S::readGateBlkIdx<true>>()
        .onWrite<&S::writeGateBlkIdx<true>>(),
    reg("SRAM_BLK_LUT", 0x000301C, "SRAM Block based gating Look Up Table")
        .onRead<&S::readGateBlkLut<true>>()
        .onWrite<&S::writeGateBlkLut<true>>(),
    reg("SECRESPCFG", 0x1000010, "Security Violation Response Configuration Register")
        .onRead<&S::readSecure<0x010>>()
        .onWrite<&S::writeSecRespCfg>()
        .writeMask(1u),
    reg("NSCCFG", 0x1000014, "Non Secure Callable Configuration for IDAU")
        .onRead<&S::readSecure<0x014>>()
        .onWrite<&S::writeNscCfg>()
        .writeMask(3u),
    reg("SECMPCINTSTATUS", 0x100001C, "Secure MPC Interrupt Status")
        .onRead<&S::readMpcStatus>()
        .onWrite<&S::ignore>(),
    reg("SECPPCINTSTAT", 0x1000020, "Secure PPC Interrupt Status")
        .onRead<&S::readPpcStatus>()
        .onWrite<&S::ignore>(),
    reg("SECPPCINTCLR", 0x1000024, "Secure PPC Interrupt Clear")
        .onRead<&S::readZero>()
        .onWrite<&S::clearPpc>()
        .writeMask(0x00F000F3u),
    reg("SECPPCINTEN", 0x1000028, "Secure PPC Interrupt Enable")
        .onRead<&S::readSecure<0x028>>()
        .onWrite<&S::writePpcEnable>()
        .writeMask(0x00F000F3u),
    reg("SECMSCINTSTAT", 0x1000030, "Secure MSC Interrupt Status")
        .onRead<&S::readMscStatus>()
        .onWrite<&S::ignore>(),
    reg("SECMSCINTCLR", 0x1000034, "Secure MSC Interrupt Clear")
        .onRead<&S::readZero>()
        .onWrite<&S::clearMsc>()
        .writeMask(0xFFFF0000u),
    reg("SECMSCINTEN", 0x1000038, "Secure MSC Interrupt Enable")
        .onRead<&S::readSecure<0x038>>()
        .onWrite<&S::writeMscEnable>()
        .writeMask(0xFFFF0000u),
    reg("BRGINTSTAT", 0x1000040, "Bridge Buffer Error Interrupt Status")
        .onRead<&S::readBrgStatus>()
        .onWrite<&S::ignore>(),
    reg("BRGINTCLR", 0x1000044, "Bridge Buffer Error Interrupt Clear")
        .onRead<&S::readZero>()
        .onWrite<&S::clearBrg>()
        .writeMask(0xFFFF0000u),
    reg("BRGINTEN", 0x1000048, "Bridge Buffer Error Interrupt Enable")
        .onRead<&S::readSecure<0x048>>()
        .onWrite<&S::writeBrgEnable>()
        .writeMask(0xFFFF0000u),
    reg("AHBNSPPC0", 0x1000050, "Non-Secure Access AHB slave Peripheral Protection Control #0")
        .onRead<&S::readSecure<0x050>>()
        .onWrite<&S::writeSecureZero<0x050>>(),
    reg("AHBNSPPCEXP0", 0x1000060,
        "Expansion 0 Non-Secure Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x060>>()
        .onWrite<&S::writeAhbNsPpcExp<0>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPCEXP1", 0x1000064,
        "Expansion 1 Non-Secure Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x064>>()
        .onWrite<&S::writeAhbNsPpcExp<1>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPCEXP2", 0x1000068,
        "Expansion 2 Non-Secure Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x068>>()
        .onWrite<&S::writeAhbNsPpcExp<2>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPCEXP3", 0x100006C,
        "Expansion 3 Non-Secure Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x06C>>()
        .onWrite<&S::writeAhbNsPpcExp<3>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPC0", 0x1000070, "Non-Secure Access APB slave Peripheral Protection Control #0")
        .onRead<&S::readSecure<0x070>>()
        .onWrite<&S::writeApbNsPpc0>()
        .writeMask(7u),
    reg("APBNSPPC1", 0x1000074, "Non-Secure Access APB slave Peripheral Protection Control #1")
        .onRead<&S::readSecure<0x074>>()
        .onWrite<&S::writeApbNsPpc1>()
        .writeMask(1u),
    reg("APBNSPPCEXP0", 0x1000080,
        "Expansion 0 Non-Secure Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x080>>()
        .onWrite<&S::writeApbNsPpcExp<0>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPCEXP1", 0x1000084,
        "Expansion 1 Non-Secure Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x084>>()
        .onWrite<&S::writeApbNsPpcExp<1>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPCEXP2", 0x1000088,
        "Expansion 2 Non-Secure Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x088>>()
        .onWrite<&S::writeApbNsPpcExp<2>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPCEXP3", 0x100008C,
        "Expansion 3 Non-Secure Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x08C>>()
        .onWrite<&S::writeApbNsPpcExp<3>>()
        .writeMask(0xFFFFu),
    reg("AHBSPPPC0", 0x1000090,
        "Secure Unprivileged Access AHB slave Peripheral Protection Control #0")
        .onRead<&S::readSecure<0x090>>()
        .onWrite<&S::writeSecureZero<0x090>>(),
    reg("AHBSPPPCEXP0", 0x10000A0,
        "Expansion 0 Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0A0>>()
        .onWrite<&S::writeAhbSpPpcExp<0>>()
        .writeMask(0xFFFFu),
    reg("AHBSPPPCEXP1", 0x10000A4,
        "Expansion 1 Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0A4>>()
        .onWrite<&S::writeAhbSpPpcExp<1>>()
        .writeMask(0xFFFFu),
    reg("AHBSPPPCEXP2", 0x10000A8,
        "Expansion 2 Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0A8>>()
        .onWrite<&S::writeAhbSpPpcExp<2>>()
        .writeMask(0xFFFFu),
    reg("AHBSPPPCEXP3", 0x10000AC,
        "Expansion 3 Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0AC>>()
        .onWrite<&S::writeAhbSpPpcExp<3>>()
        .writeMask(0xFFFFu),
    reg("APBSPPPC0", 0x10000B0,
        "Secure Unprivileged Access APB slave Peripheral Protection Control #0")
        .onRead<&S::readSecure<0x0B0>>()
        .onWrite<&S::writeApbSpPpc0>()
        .writeMask(7u),
    reg("APBSPPPC1", 0x10000B4,
        "Secure Unprivileged Access APB slave Peripheral Protection Control #1")
        .onRead<&S::readSecure<0x0B4>>()
        .onWrite<&S::writeApbSpPpc1>()
        .writeMask(1u),
    reg("APBSPPPCEXP0", 0x10000C0,
        "Expansion 0 Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0C0>>()
        .onWrite<&S::writeApbSpPpcExp<0>>()
        .writeMask(0xFFFFu),
    reg("APBSPPPCEXP1", 0x10000C4,
        "Expansion 1 Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0C4>>()
        .onWrite<&S::writeApbSpPpcExp<1>>()
        .writeMask(0xFFFFu),
    reg("APBSPPPCEXP2", 0x10000C8,
        "Expansion 2 Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0C8>>()
        .onWrite<&S::writeApbSpPpcExp<2>>()
        .writeMask(0xFFFFu),
    reg("APBSPPPCEXP3", 0x10000CC,
        "Expansion 3 Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readSecure<0x0CC>>()
        .onWrite<&S::writeApbSpPpcExp<3>>()
        .writeMask(0xFFFFu),
    reg("NSMSCEXP", 0x10000D0, "Expansion MSC Non-Secure Configuration")
        .onRead<&S::readSecure<0x0D0>>()
        .onWrite<&S::writeNsMscExp>()
        .writeMask(0xFFFF0000u),
    reg("PID4", 0x1000FD0, "Peripheral ID 4").onRead<&S::readSecure<0xFD0>>().onWrite<&S::ignore>(),
    reg("PID0", 0x1000FE0, "Peripheral ID 0").onRead<&S::readSecure<0xFE0>>().onWrite<&S::ignore>(),
    reg("PID1", 0x1000FE4, "Peripheral ID 1").onRead<&S::readSecure<0xFE4>>().onWrite<&S::ignore>(),
    reg("PID2", 0x1000FE8, "Peripheral ID 2").onRead<&S::readSecure<0xFE8>>().onWrite<&S::ignore>(),
    reg("PID3", 0x1000FEC, "Peripheral ID 3").onRead<&S::readSecure<0xFEC>>().onWrite<&S::ignore>(),
    reg("CID0", 0x1000FF0, "Component ID 0").onRead<&S::readSecure<0xFF0>>().onWrite<&S::ignore>(),
    reg("CID1", 0x1000FF4, "Component ID 1").onRead<&S::readSecure<0xFF4>>().onWrite<&S::ignore>(),
    reg("CID2", 0x1000FF8, "Component ID 2").onRead<&S::readSecure<0xFF8>>().onWrite<&S::ignore>(),
    reg("CID3", 0x1000FFC, "Component ID 3").onRead<&S::readSecure<0xFFC>>().onWrite<&S::ignore>(),
    reg("AHBNSPPPC0", 0x1001090,
        "Non-Secure Unprivileged Access AHB slave Peripheral Protection Control #0")
        .onRead<&S::readNonSecure<0x090>>()
        .onWrite<&S::writeNonSecureZero<0x090>>(),
    reg("AHBNSPPPCEXP0", 0x10010A0,
        "Expansion 0 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0A0>>()
        .onWrite<&S::writeAhbNsPpPcExp<0>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPPCEXP1", 0x10010A4,
        "Expansion 1 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0A4>>()
        .onWrite<&S::writeAhbNsPpPcExp<1>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPPCEXP2", 0x10010A8,
        "Expansion 2 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0A8>>()
        .onWrite<&S::writeAhbNsPpPcExp<2>>()
        .writeMask(0xFFFFu),
    reg("AHBNSPPPCEXP3", 0x10010AC,
        "Expansion 3 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0AC>>()
        .onWrite<&S::writeAhbNsPpPcExp<3>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPPC0", 0x10010B0,
        "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #0")
        .onRead<&S::readNonSecure<0x0B0>>()
        .onWrite<&S::writeApbNsPpPc0>()
        .writeMask(7u),
    reg("APBNSPPPC1", 0x10010B4,
        "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #1")
        .onRead<&S::readNonSecure<0x0B4>>()
        .onWrite<&S::writeApbNsPpPc1>()
        .writeMask(1u),
    reg("APBNSPPPCEXP0", 0x10010C0,
        "Expansion 0 Non-Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0C0>>()
        .onWrite<&S::writeApbNsPpPcExp<0>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPPCEXP1", 0x10010C4,
        "Expansion 1 Non-Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0C4>>()
        .onWrite<&S::writeApbNsPpPcExp<1>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPPCEXP2", 0x10010C8,
        "Expansion 2 Non-Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0C8>>()
        .onWrite<&S::writeApbNsPpPcExp<2>>()
        .writeMask(0xFFFFu),
    reg("APBNSPPPCEXP3", 0x10010CC,
        "Expansion 3 Non-Secure Unprivileged Access APB slave Peripheral Protection Control")
        .onRead<&S::readNonSecure<0x0CC>>()
        .onWrite<&S::writeApbNsPpPcExp<3>>()
        .writeMask(0xFFFFu),
    reg("PIDR4", 0x1001FD0, "Peripheral ID 4")
        .onRead<&S::readNonSecure<0xFD0>>()
        .onWrite<&S::ignore>(),
    reg("PIDR0", 0x1001FE0, "Peripheral ID 0")
        .onRead<&S::readNonSecure<0xFE0>>()
        .onWrite<&S::ignore>(),
    reg("PIDR1", 0x1001FE4, "Peripheral ID 1")
        .onRead<&S::readNonSecure<0xFE4>>()
        .onWrite<&S::ignore>(),
    reg("PIDR2", 0x1001FE8, "Peripheral ID 2")
        .onRead<&S::readNonSecure<0xFE8>>()
        .onWrite<&S::ignore>(),
    reg("PIDR3", 0x1001FEC, "Peripheral ID 3")
        .onRead<&S::readNonSecure<0xFEC>>()
        .onWrite<&S::ignore>(),
    reg("CIDR0", 0x1001FF0, "Component ID 0")
        .onRead<&S::readNonSecure<0xFF0>>()
        .onWrite<&S::ignore>(),
    reg("CIDR1", 0x1001FF4, "Component ID 1")
        .onRead<&S::readNonSecure<0xFF4>>()
        .onWrite<&S::ignore>(),
    reg("CIDR2", 0x1001FF8, "Component ID 2")
        .onRead<&S::readNonSecure<0xFF8>>()
        .onWrite<&S::ignore>(),
    reg("CIDR3", 0x1001FFC, "Component ID 3")
        .onRead<&S::readNonSecure<0xFFC>>()
        .onWrite<&S::ignore>(),
};

// 0x6000 bytes for each of the four register windows. The highest board register listed, at offset
// 0x301C, fits inside; the subsystem blocks decode less than the window and blockKey() cuts them
// off.
constexpr ForcedValue kWindowSize[] = {{"size", "0x6000"}};
// Each register slave has its own parameter filter type, so a new slave needs a filter as well as
// a row here.
constexpr ChildSpec kChildren[] = {
    ChildSpec{
        "busslave_s_tqb2", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindowSize),
        &makeParameterFilter<ParameterFilter_busslave_s_tqb2_of_PVBusSlave_to_TQB2_SecureCtrl>},
    ChildSpec{
        "busslave_ns_tqb2", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindowSize),
        &makeParameterFilter<ParameterFilter_busslave_ns_tqb2_of_PVBusSlave_to_TQB2_SecureCtrl>},
    ChildSpec{
        "busslave_s_qubis", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindowSize),
        &makeParameterFilter<ParameterFilter_busslave_s_qubis_of_PVBusSlave_to_TQB2_SecureCtrl>},
    ChildSpec{
        "busslave_ns_qubis", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindowSize),
        &makeParameterFilter<ParameterFilter_busslave_ns_qubis_of_PVBusSlave_to_TQB2_SecureCtrl>},
    child("bus_mapper", &factoryOf<&pv::PVBusModifier_GetFactory>),
    child("idau_busmaster", &factoryOf<&pv::BusMaster_GetFactory>),
};

constexpr PortSpec kPorts[] = {
    port<&S::dbgen_out>("dbgen_out", Master),
    port<&S::niden_out>("niden_out", Master),
    port<&S::spiden_out>("spiden_out", Master),
    port<&S::spniden_out>("spniden_out", Master),
    port<&S::nsdefslv_out>("nsdefslv_out", Master),
    portArray<&S::cpuwait_out>("cpuwait_out", Master),
    port<&S::dma0_secure>("dma0_secure", Master),
    port<&S::dma1_secure>("dma1_secure", Master),
    port<&S::dma2_secure>("dma2_secure", Master),
    port<&S::dma3_secure>("dma3_secure", Master),
    port<&S::SecureErrorIRQ>("SecureErrorIRQ", Master),
    port<&S::apbnsppc0>("apbnsppc0", Master),
    port<&S::apbnsppc1>("apbnsppc1", Master),
    portArray<&S::ahbnsppcexp>("ahbnsppcexp", Master),
    portArray<&S::apbnsppcexp>("apbnsppcexp", Master),
    port<&S::apbpppc0>("apbpppc0", Master),
    port<&S::apbpppc1>("apbpppc1", Master),
    portArray<&S::ahbpppcexp>("ahbpppcexp", Master),
    portArray<&S::apbpppcexp>("apbpppcexp", Master),
    port<&S::security_resp>("security_resp", Master),
    port<&S::pvbus_secure_tqb2>("pvbus_secure_tqb2", Slave),
    port<&S::pvbus_secure_qubis>("pvbus_secure_qubis", Slave),
    port<&S::pvbus_nonsecure_tqb2>("pvbus_nonsecure_tqb2", Slave),
    port<&S::pvbus_nonsecure_qubis>("pvbus_nonsecure_qubis", Slave),
    port<&S::mem_gating_filter_in>("mem_gating_filter_in", Slave),
    port<&S::mem_gating_filter_out>("mem_gating_filter_out", Master),
    port<&S::idau>("idau", Master),
    portArray<&S::mpc_in>("mpc_in", Slave),
    port<&S::mpc_out>("mpc_out", Master),
    portArray<&S::ppc_in>("ppc_in", Slave),
    port<&S::ppc_out>("ppc_out", Master),
    portArray<&S::msc_in>("msc_in", Slave),
    port<&S::msc_out>("msc_out", Master),
    portArray<&S::brg_in>("brg_in", Slave),
    port<&S::brg_out>("brg_out", Master),
    port<&S::filter_platform_type>("filter_platform_type", Slave),
};

// The index given to device[] is the block number that bindBehaviours() binds into the bus
// handlers. It decides both which registers a slave reaches and whether non-secure accesses are
// turned away, so a swapped index would open a secure block through a non-secure port.
constexpr ConnectionSpec kWiring[] = {
    connection(own<&S::pvbus_secure_tqb2>(), at("busslave_s_tqb2", "pvbus_s")),
    connection(own<&S::pvbus_secure_qubis>(), at("busslave_s_qubis", "pvbus_s")),
    connection(at("busslave_s_tqb2", "device"), own<&S::device>(S::BoardSecure)),
    connection(at("busslave_s_qubis", "device"), own<&S::device>(S::SubsystemSecure)),
    connection(own<&S::pvbus_nonsecure_tqb2>(), at("busslave_ns_tqb2", "pvbus_s")),
    connection(own<&S::pvbus_nonsecure_qubis>(), at("busslave_ns_qubis", "pvbus_s")),
    connection(at("busslave_ns_tqb2", "device"), own<&S::device>(S::BoardNonSecure)),
    connection(at("busslave_ns_qubis", "device"), own<&S::device>(S::SubsystemNonSecure)),
    connection(own<&S::mem_gating_filter_in>(), at("bus_mapper", "pvbus_s")),
    connection(at("bus_mapper", "pvbus_m"), own<&S::mem_gating_filter_out>()),
    connection(at("bus_mapper", "control"), own<&S::bus_mapper_control>()),
    connection(at("idau_busmaster", "pvbus_m"), own<&S::idau>()),
    connection(own<&S::idau_master_control>(), at("idau_busmaster", "control")),
};

// Init runs after the children because initBlock() asks the "idau_busmaster" child for a
// transaction generator. Reset is split: registers and outputs are set before the children reset,
// and the recorded inputs are cleared after them, which also wipes what a child's reset may have
// signalled in between.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&S::initBlock>(AfterChildren),
    onReset<&S::resetBlock>(BeforeChildren),
    onReset<&S::clearFlags>(AfterChildren),
};

constexpr uint32_t kBoardIds[] = {0x04, 0x52, 0xB8, 0x0B};  // PID4, PID0..2
// PID4 first, then PID0 to PID3; resetRegisterState() relies on this order. The board list above
// stops at PID2, and idConstant() returns 0 for its PID3.
constexpr uint32_t kSubsystemSecureIds[] = {0x04, 0x53, 0xB8, 0x0B, 0x00};
constexpr uint32_t kSubsystemNonSecureIds[] = {0x04, 0x54, 0xB8, 0x0B, 0x00};
// CID0 to CID3, shared by the board block and both subsystem blocks.
constexpr uint32_t kComponentIds[] = {0x0D, 0xF0, 0x05, 0xB1};

// n must be below 32, since a shift by the full width of the word is undefined.
bool bit(uint32_t word, uint32_t n) { return ((word >> n) & 1u) != 0; }
State asserted(bool on) { return on ? tq::Signal::Set : tq::Signal::Clear; }
// A register bit as a signal state: 1 deasserts, 0 asserts.
State levelOf(uint32_t word, uint32_t n) {
    // The opposite polarity of asserted(): here a set bit means non-secure, so it takes the
    // "secure" line down.
    return bit(word, n) ? tq::Signal::Clear : tq::Signal::Set;
}

// Outputs may be left unconnected; the test makes sending to such a port a no-op.
void send(Signal_EA& out, State s) {
    if (!out.setValue.isUnbound()) out.setValue(s);
}
void send(ValueState_EA& out, uint32_t v) {
    if (!out.setValue.isUnbound()) out.setValue(v);
}

// Sizes of one access: bytes > 4 or misaligned are refused.
bool fitsRegister(int32_t log2Width, uint64_t address) {
    // The width is checked first so that the shift stays in range. A halfword at 0x006 passes
    // (0x006 & 1 = 0), while a word there is refused (0x006 & 3 = 2).
    return log2Width >= 0 && log2Width <= 2 && (address & ((uint64_t(1) << log2Width) - 1)) == 0;
}

// Maps an identification offset to its table entry: 0xFE4 gives pids[1 + 4 / 4] = pids[2], and
// 0xFF8 gives kComponentIds[2]. Word offsets between the ranges, such as 0xFD4 or 0xFEC, read as
// 0.
uint32_t idConstant(const uint32_t (&pids)[4], uint32_t offset) {
    if (offset == 0xFD0) return pids[0];
    if (offset >= 0xFE0 && offset <= 0xFE8) return pids[1 + (offset - 0xFE0) / 4];
    if (offset >= 0xFF0 && offset <= 0xFFC) return kComponentIds[(offset - 0xFF0) / 4];
    return 0;
}

// ---- Filter region maps ----

// Both maps of the filter in one table: per map its override record first, then records that
// cover 0x00000000..0xFFFFFFFF in address order without gaps.
enum MapOf : uint8_t { BoardMap, SubsystemMap };
// The region holds its first and last address, both inclusive, then 1 for a non-secure alias or 0
// for a secure one, then the kind that remap() switches on.
struct RegionRow {
    MapOf map;
    bool override;
    S::SecurityRegion region;
};
// The first matching row wins, so an override has to stand before the rows it overlaps:
// 0x22000000..0x22FFFFFF on the board is kind 2 through its override, although a later row covers
// it as kind 13. To add an ordinary region, split the row that holds it so that each row starts
// one past the end of the row before; the check below stops the build otherwise.
constexpr RegionRow kRegionRows[] = {
    {BoardMap, true, {0x22000000, 0x22FFFFFF, 1, 2}},
    {BoardMap, false, {0x00000000, 0x007FFFFF, 1, 0}},
    {BoardMap, false, {0x00800000, 0x0FFFFFFF, 1, 13}},
    {BoardMap, false, {0x10000000, 0x107FFFFF, 0, 0}},
    {BoardMap, false, {0x10800000, 0x1FFFFFFF, 0, 13}},
    {BoardMap, false, {0x20000000, 0x207FFFFF, 1, 1}},
    {BoardMap, false, {0x20800000, 0x20FFFFFF, 1, 13}},
    {BoardMap, false, {0x21000000, 0x21FFFFFF, 1, 2}},
    {BoardMap, false, {0x22000000, 0x23FFFFFF, 1, 13}},
    {BoardMap, false, {0x24000000, 0x2400FFFF, 1, 3}},
    {BoardMap, false, {0x24010000, 0x2FFFFFFF, 1, 13}},
    {BoardMap, false, {0x30000000, 0x307FFFFF, 0, 1}},
    {BoardMap, false, {0x30800000, 0x3FFFFFFF, 0, 13}},
    {BoardMap, false, {0x40000000, 0x4000FFFF, 1, 4}},
    {BoardMap, false, {0x40010000, 0x4001FFFF, 1, 6}},
    {BoardMap, false, {0x40020000, 0x4002FFFF, 1, 5}},
    {BoardMap, false, {0x40030000, 0x401FFFFF, 1, 13}},
    {BoardMap, false, {0x40200000, 0x402FFFFF, 1, 7}},
    {BoardMap, false, {0x40300000, 0x40FFFFFF, 1, 13}},
    {BoardMap, false, {0x41000000, 0x4100FFFF, 1, 8}},
    {BoardMap, false, {0x41010000, 0x410FFFFF, 1, 13}},
    {BoardMap, false, {0x41100000, 0x4113FFFF, 1, 8}},
    {BoardMap, false, {0x41140000, 0x48006FFF, 1, 13}},
    {BoardMap, false, {0x48007000, 0x48007FFF, 1, 12}},
    {BoardMap, false, {0x48008000, 0x4FFFFFFF, 1, 13}},
    {BoardMap, false, {0x50000000, 0x5000FFFF, 0, 4}},
    {BoardMap, false, {0x50010000, 0x5001FFFF, 0, 6}},
    {BoardMap, false, {0x50020000, 0x5002FFFF, 0, 5}},
    {BoardMap, false, {0x50030000, 0x501FFFFF, 0, 13}},
    {BoardMap, false, {0x50200000, 0x502FFFFF, 0, 7}},
    {BoardMap, false, {0x50300000, 0x50FFFFFF, 0, 13}},
    {BoardMap, false, {0x51000000, 0x5100FFFF, 0, 8}},
    {BoardMap, false, {0x51010000, 0x510FFFFF, 1, 13}},
    {BoardMap, false, {0x51100000, 0x5113FFFF, 0, 8}},
    {BoardMap, false, {0x51140000, 0x57FFFFFF, 0, 13}},
    {BoardMap, false, {0x58000000, 0x5800FFFF, 0, 9}},
    {BoardMap, false, {0x58010000, 0x5FFFFFFF, 0, 13}},
    {BoardMap, false, {0x60000000, 0x6FFFFFFF, 1, 13}},
    {BoardMap, false, {0x70000000, 0x7FFFFFFF, 0, 13}},
    {BoardMap, false, {0x80000000, 0x8FFFFFFF, 1, 13}},
    {BoardMap, false, {0x90000000, 0x9FFFFFFF, 0, 13}},
    {BoardMap, false, {0xA0000000, 0xAFFFFFFF, 1, 13}},
    {BoardMap, false, {0xB0000000, 0xBFFFFFFF, 0, 13}},
    {BoardMap, false, {0xC0000000, 0xCFFFFFFF, 1, 13}},
    {BoardMap, false, {0xD0000000, 0xDFFFFFFF, 0, 13}},
    {BoardMap, false, {0xE0000000, 0xEFFFFFFF, 1, 13}},
    {BoardMap, false, {0xF0000000, 0xF00FFFFF, 1, 12}},
    {BoardMap, false, {0xF0100000, 0xF01FFFFF, 1, 13}},
    {BoardMap, false, {0xF0200000, 0xF0213FFF, 1, 10}},
    {BoardMap, false, {0xF0214000, 0xFFFFFFFF, 1, 13}},

    {SubsystemMap, true, {0x81000000, 0xDFFFFFFF, 1, 2}},
    {SubsystemMap, false, {0x00000000, 0x007FFFFF, 1, 0}},
    {SubsystemMap, false, {0x00800000, 0x0FFFFFFF, 1, 13}},
    {SubsystemMap, false, {0x10000000, 0x107FFFFF, 0, 0}},
    {SubsystemMap, false, {0x10800000, 0x1FFFFFFF, 0, 13}},
    {SubsystemMap, false, {0x20000000, 0x2001FFFF, 1, 1}},
    {SubsystemMap, false, {0x20020000, 0x23FFFFFF, 1, 13}},
    {SubsystemMap, false, {0x24000000, 0x2400FFFF, 1, 3}},
    {SubsystemMap, false, {0x24010000, 0x27FFFFFF, 1, 13}},
    {SubsystemMap, false, {0x28000000, 0x283FFFFF, 1, 1}},
    {SubsystemMap, false, {0x28400000, 0x2FFFFFFF, 1, 13}},
    {SubsystemMap, false, {0x30000000, 0x3001FFFF, 1, 1}},
    {SubsystemMap, false, {0x30020000, 0x33FFFFFF, 1, 13}},
    {SubsystemMap, false, {0x34000000, 0x3400FFFF, 1, 3}},
    {SubsystemMap, false, {0x34010000, 0x37FFFFFF, 1, 13}},
    {SubsystemMap, false, {0x38000000, 0x383FFFFF, 1, 1}},
    {SubsystemMap, false, {0x38400000, 0x3FFFFFFF, 1, 13}},
    {SubsystemMap, false, {0x40000000, 0x40004FFF, 0, 4}},
    {SubsystemMap, false, {0x40005000, 0x4001EFFF, 0, 13}},
    {SubsystemMap, false, {0x4001F000, 0x40020FFF, 0, 12}},
    {SubsystemMap, false, {0x40021000, 0x4002EFFF, 0, 13}},
    {SubsystemMap, false, {0x4002F000, 0x4002FFFF, 0, 4}},
    {SubsystemMap, false, {0x40030000, 0x4007FFFF, 0, 13}},
    {SubsystemMap, false, {0x40080000, 0x40080FFF, 0, 12}},
    {SubsystemMap, false, {0x40081000, 0x40081FFF, 0, 4}},
    {SubsystemMap, false, {0x40082000, 0x400FFFFF, 0, 13}},
    {SubsystemMap, false, {0x40100000, 0x4FFFFFFF, 0, 4}},
    {SubsystemMap, false, {0x50000000, 0x50004FFF, 1, 4}},
    {SubsystemMap, false, {0x50005000, 0x5000FFFF, 1, 13}},
    {SubsystemMap, false, {0x50010000, 0x50010FFF, 1, 12}},
    {SubsystemMap, false, {0x50011000, 0x5001EFFF, 1, 13}},
    {SubsystemMap, false, {0x5001F000, 0x5002DFFF, 1, 12}},
    {SubsystemMap, false, {0x5002E000, 0x5002FFFF, 1, 4}},
    {SubsystemMap, false, {0x50030000, 0x5007FFFF, 1, 13}},
    {SubsystemMap, false, {0x50080000, 0x50080FFF, 1, 12}},
    {SubsystemMap, false, {0x50081000, 0x50081FFF, 1, 4}},
    {SubsystemMap, false, {0x50082000, 0x50086FFF, 1, 12}},
    {SubsystemMap, false, {0x50087000, 0x50087FFF, 1, 13}},
    {SubsystemMap, false, {0x50088000, 0x50089FFF, 1, 11}},
    {SubsystemMap, false, {0x5008A000, 0x500FFFFF, 1, 13}},
    {SubsystemMap, false, {0x50100000, 0x5FFFFFFF, 1, 4}},
    {SubsystemMap, false, {0x60000000, 0x6FFFFFFF, 1, 13}},
    {SubsystemMap, false, {0x70000000, 0x7FFFFFFF, 0, 13}},
    {SubsystemMap, false, {0x80000000, 0x80FFFFFF, 1, 1}},
    {SubsystemMap, false, {0x81000000, 0x8FFFFFFF, 1, 13}},
    {SubsystemMap, false, {0x90000000, 0x9FFFFFFF, 0, 13}},
    {SubsystemMap, false, {0xA0000000, 0xAFFFFFFF, 1, 13}},
    {SubsystemMap, false, {0xB0000000, 0xBFFFFFFF, 0, 13}},
    {SubsystemMap, false, {0xC0000000, 0xCFFFFFFF, 1, 13}},
    {SubsystemMap, false, {0xD0000000, 0xDFFFFFFF, 0, 13}},
    {SubsystemMap, false, {0xE0000000, 0xEFFFFFFF, 1, 13}},
    {SubsystemMap, false, {0xF0000000, 0xF0000FFF, 0, 12}},
    {SubsystemMap, false, {0xF0001000, 0xFFFFFFFF, 0, 13}},
};

// Each map covers the 32-bit space in order, without gaps or overlaps.
constexpr bool mapsCoverTheSpace() {
    // Evaluated at compile time for the assertion below, so a mistake in the table cannot reach a
    // running model.
    for (MapOf map : {BoardMap, SubsystemMap}) {
        // Needs 64 bits: after a last row ending at 0xFFFFFFFF it must hold 0x100000000, which
        // would wrap to 0 in 32 bits.
        uint64_t next = 0;
        for (const RegionRow& row : kRegionRows) {
            // Overrides overlap ordinary rows by design and would fail the test for continuity.
            if (row.map != map || row.override) continue;
            // After the row ending at 0x007FFFFF, next is 0x00800000 and the following row must
            // start exactly there: a higher start is a gap, a lower one an overlap. The second
            // test rejects a row whose end lies before its start.
            if (row.region.first != next || row.region.last < row.region.first) return false;
            next = row.region.last + 1;
        }
        // Catches a map that stops short of the top, which the test of each row against its
        // predecessor cannot see.
        if (next != 0x100000000ull) return false;
    }
    return true;
}
static_assert(mapsCoverTheSpace(), "a region map has a gap or an overlap");

// Stands for addresses above 4 GiB. It counts as a secure reserved region, so a secure access
// there aborts and a non-secure one is refused. It lives at namespace scope because
// findSecurityRegion() returns a reference to it.
constexpr S::SecurityRegion kBeyondTheMap{0x100000000ull, ~uint64_t(0), 0, S::kReserved};
}  // namespace

const ComponentDescription Component__TQB2_SecureCtrl::description =
    QN_DESCRIPTION(TQB2_SecureCtrl)
        .record("11.8.59", "TQB2 Secure Control Register Block", "Peripheral")
        .parameters(kParameters)
        .registers(kRegisters)
        .unmappedRegisters(unmapped<&S::readUnlisted, &S::ignoreUnlisted>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__TQB2_SecureCtrl::Component__TQB2_SecureCtrl(const char* name,
                                                       tq::SimulationContext* context,
                                                       const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // The status bits are positions in SecErrState: flash violations set bit 0 and SRAM violations
    // bit 1.
    flash.statusBit = 0;
    sram.statusBit = 1;
    for (TQB2MemGating* g : {&flashGating, &sramGating}) {
        // Lets recordViolation() set its bit directly in the register, and through the owner pulse
        // the interrupt. The pointers refer to this very object, so they hold for as long as it
        // lives at this address.
        g->statusWord = &secErrState;
        g->owner = this;
    }
    flashGating.statusBit = 0;
    sramGating.statusBit = 1;
    construct();
    // Gives the gates and the identification words their values from construction on, before a
    // first reset.
    resetRegisterState();
}

void Component__TQB2_SecureCtrl::bindBehaviours() {
    bus_mapper_control.remap.bindMember<&S::remap>(this);
    // The getters matter as much as the setters: groupStatus() and driveCombined() read the inputs
    // back through getValue, which returns the recorded flag. clearGroup() likewise goes through
    // setValue and so ends up in the setters bound here.
    for (uint32_t n = 0; n < 32; ++n) {
        mpc_in[n].setValue.bindMemberWithIndex<&S::mpcSet>(n, this);
        mpc_in[n].getValue.bindMemberWithIndex<&S::mpcGet>(n, this);
        ppc_in[n].setValue.bindMemberWithIndex<&S::ppcSet>(n, this);
        ppc_in[n].getValue.bindMemberWithIndex<&S::ppcGet>(n, this);
        msc_in[n].setValue.bindMemberWithIndex<&S::mscSet>(n, this);
        msc_in[n].getValue.bindMemberWithIndex<&S::mscGet>(n, this);
        brg_in[n].setValue.bindMemberWithIndex<&S::brgSet>(n, this);
        brg_in[n].getValue.bindMemberWithIndex<&S::brgGet>(n, this);
    }
    // b is the block number, in the same numbering as device[] in the wiring table and kBlockBase.
    // The debug handlers are bound separately because access() relaxes its security check for
    // them.
    for (uint32_t b = 0; b < 4; ++b) {
        device[b].read.bindMemberWithIndex<&S::busRead>(b, this);
        device[b].write.bindMemberWithIndex<&S::busWrite>(b, this);
        device[b].debugRead.bindMemberWithIndex<&S::busDebugRead>(b, this);
        device[b].debugWrite.bindMemberWithIndex<&S::busDebugWrite>(b, this);
    }
    filter_platform_type.filter.bindMember<&S::filter>(this);
}

// ---- Life cycle ----

// The board's own registers are back at their table values already; the gates and the
// subsystem blocks are kept here.
void Component__TQB2_SecureCtrl::resetRegisterState() {
    // A control word of 0 turns off the look-up table, the watermark range and the write block,
    // and selects the read-as-zero response. The gating objects do not see this until
    // applyGatingConfiguration() runs, which resetBlock() does at its end.
    for (Gate* g : {&flash, &sram}) {
        g->control = 0;
        g->rbar = 0;
        g->rlar = 0x1E;
        g->blkIdx = 0;
    }
    // Clearing comes first because the identification words live in the same arrays; in the other
    // order they would be wiped.
    for (uint32_t& r : subsystemSecure) r = 0;
    for (uint32_t& r : subsystemNonSecure) r = 0;
    // The arrays are indexed by word, so the byte offset is divided by 4: for i = 2, CID2 at 0xFF8
    // goes to entry 0x3FE. The PID tables are read from entry 1 on, since entry 0 is PID4.
    for (uint32_t i = 0; i < 4; ++i) {
        subsystemSecure[(0xFF0 + 4 * i) / 4] = subsystemNonSecure[(0xFF0 + 4 * i) / 4] =
            kComponentIds[i];
        subsystemSecure[(0xFE0 + 4 * i) / 4] = kSubsystemSecureIds[1 + i];
        subsystemNonSecure[(0xFE0 + 4 * i) / 4] = kSubsystemNonSecureIds[1 + i];
    }
    subsystemSecure[0xFD0 / 4] = kSubsystemSecureIds[0];
    subsystemNonSecure[0xFD0 / 4] = kSubsystemNonSecureIds[0];
}

namespace {
// Table words of a block configuration: 0x400000 / (32 x 2^(cfg + 5)); configurations past the
// largest with a non-empty table act as it.
uint32_t tableWords(uint32_t blockCfg) {
    // The parameter range reaches 49, which without the clamp would ask for a shift by 59 bits,
    // past the width of a 32-bit word.
    const uint32_t cfg = blockCfg > S::kLargestBlockCfg ? S::kLargestBlockCfg : blockCfg;
    // The 10 is 5 bits for the 32 blocks in a table word plus the 5 of the smallest block size.
    // For the default configuration 3 this is 0x400000 >> 13 = 512 words.
    return S::kGatedSpan >> (cfg + 10);
}
}  // namespace

void Component__TQB2_SecureCtrl::computeBlockMax() {
    // The highest valid index, not the count: 511 for the default configuration. The clamp in
    // tableWords() keeps the count at 1 or more, so the subtraction cannot wrap.
    flash.blkMax = tableWords(flashBlockCfg) - 1;
    sram.blkMax = tableWords(sramBlockCfg) - 1;
}

void Component__TQB2_SecureCtrl::initBlock() {
    // Bits 0 to 3 are the four debug enables, all on. This only sets the word; the outputs are
    // driven when writeCtrl() runs, as it does in resetBlock().
    ctrl = 0x0000000F;
    computeBlockMax();
    // The generator is created once and kept over a repeated init. If the control is not connected
    // the pointer stays null, and sendRegionUpdate() then does nothing.
    if (!idauUpdateGenerator && !idau_master_control.createTransactionGenerator.isUnbound())
        idauUpdateGenerator = idau_master_control.createTransactionGenerator();
}

// Brings registers, derived values and outputs into line, in that order: register state first,
// then the block limits, then the outputs, and last the gates, which are built from all of it and
// whose update drops the routes.
void Component__TQB2_SecureCtrl::resetBlock() {
    resetRegisterState();
    computeBlockMax();
    // The true argument sends the outputs even if the register already holds the value. At reset
    // it does, so a comparison with the old value would find no change and the connected
    // components would keep their levels from before the reset.
    writeAhbSelCtrl0(ahbSelCtrl0, true);
    writeCtrl(ctrl, true);
    writeCpuWait(cpuWait, true);
    applyGatingConfiguration();
}

void Component__TQB2_SecureCtrl::clearFlags() {
    // These arrays are what the bound getters report, so afterwards every input of the four groups
    // reads as Clear.
    for (bool* flags : {mpcAsserted, ppcAsserted, mscAsserted, brgAsserted})
        for (uint32_t i = 0; i < 32; ++i) flags[i] = false;
}

// ---- Bus accesses ----

pv::Tx_Result Component__TQB2_SecureCtrl::access(uint32_t block, pv::ReadTransaction t,
                                                 bool debug) {
    const Attributes& a = t.getAttributes();
    // Privilege is required of debug accesses too; the debug flag lifts only the security test
    // below.
    if (!fitsRegister(t.log2Width(), t.address) || !a.isPrivileged()) return pv::Tx_Result::ABORT;
    // Only the non-secure blocks take non-secure software's accesses.
    if ((block == BoardSecure || block == SubsystemSecure) && (a.flags & Attributes::NON_SECURE) &&
        !debug)
        return pv::Tx_Result::ABORT;
    // A narrow read is moved down to its word: a byte at 0x015 reads the register at 0x014. Any
    // side effect of reading a register therefore happens for narrow reads as well.
    return t.completeWithValue32(blockRegisterRead(block, static_cast<uint32_t>(t.address) & ~3u));
}

pv::Tx_Result Component__TQB2_SecureCtrl::access(uint32_t block, pv::WriteTransaction t,
                                                 bool debug) {
    const Attributes& a = t.getAttributes();
    const bool subsystem = block == SubsystemSecure || block == SubsystemNonSecure;
    const int32_t w = t.log2Width();
    // Stands before the other checks on purpose of order: a byte or halfword write to a subsystem
    // block returns OK and changes nothing, whatever its alignment, privilege or security.
    if (subsystem && (w == 0 || w == 1)) return pv::Tx_Result::OK;  // narrow: no effect
    // Stricter than for reads: a narrow write must also start on a word boundary, so a byte write
    // at 0x001 aborts. This is what lets the merge below treat the written bytes as the lowest
    // ones of the word.
    if (w < 0 || w > 2 || (t.address & 3) != 0 || !a.isPrivileged()) return pv::Tx_Result::ABORT;
    if ((block == BoardSecure || block == SubsystemSecure) && (a.flags & Attributes::NON_SECURE) &&
        !debug)
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(t.address);
    uint32_t value = writtenWord(t);
    if (w < 2) {
        // A narrow write changes only the bytes it carries: the others keep the register's
        // value (SecErrState clears only what it names).
        const uint32_t lanes = w == 0 ? 0xFFu : 0xFFFFu;
        // A byte 0x05 written to CTRL holding 0x0001000F gives 0x05 | 0x00010000 = 0x00010005,
        // which is then written as a full word. SecErrState clears the bits written as 1, so
        // merging in its old upper bytes would clear flags the access did not name; zeros leave
        // them alone.
        const uint32_t rest =
            block == BoardSecure && offset == 0x008 ? 0 : blockRegisterRead(block, offset);
        value = (value & lanes) | (rest & ~lanes);
    }
    // The result of a write is OK even if no register is decoded at the offset; such a write is
    // dropped further down.
    blockRegisterWrite(block, offset, value);
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__TQB2_SecureCtrl::busRead(uint32_t block, pv::ReadTransaction t) {
    return access(block, t, false);
}
pv::Tx_Result Component__TQB2_SecureCtrl::busWrite(uint32_t block, pv::WriteTransaction t) {
    return access(block, t, false);
}
// Debug accesses share the decoding and behaviours of normal ones, side effects included. What
// differs is that a non-secure debug access is let into the secure blocks.
pv::Tx_Result Component__TQB2_SecureCtrl::busDebugRead(uint32_t block, pv::ReadTransaction t) {
    return access(block, t, true);
}
pv::Tx_Result Component__TQB2_SecureCtrl::busDebugWrite(uint32_t block, pv::WriteTransaction t) {
    return access(block, t, true);
}

namespace {
// Must follow the order of the block numbers. The sum with an offset is the id used in the
// register table: offset 0x014 of the subsystem secure block becomes 0x1000014, the id of NSCCFG.
constexpr uint32_t kBlockBase[] = {S::kBoardSecureBase, S::kBoardNonSecureBase,
                                   S::kSubsystemSecureBase, S::kSubsystemNonSecureBase};
}  // namespace

// The subsystem blocks decode the first 4 KiB of their windows only: past it their keys would
// run into the next block's.
bool Component__TQB2_SecureCtrl::blockKey(uint32_t block, uint32_t offset, uint32_t& key) {
    // Offset 0x1000 of the secure subsystem block would give 0x1001000, the start of the
    // non-secure one. On false the key is left untouched, so callers must test the result before
    // using it.
    if ((block == SubsystemSecure || block == SubsystemNonSecure) && offset >= 0x1000) return false;
    // Masking the block number keeps the index inside the four entries.
    key = kBlockBase[block & 3] + offset;
    return true;
}

uint32_t Component__TQB2_SecureCtrl::blockRegisterRead(uint32_t block, uint32_t offset) {
    uint32_t key = 0;
    // Offsets past the decoded part read as 0 and raise no error.
    return blockKey(block, offset, key) ? registerRead(key) : 0;
}

void Component__TQB2_SecureCtrl::blockRegisterWrite(uint32_t block, uint32_t offset,
                                                    uint32_t value) {
    uint32_t key = 0;
    if (blockKey(block, offset, key)) registerWrite(key, value);
}

// Bus registers the debugger does not list: the board's NSC configuration view and its
// identification words.
uint32_t Component__TQB2_SecureCtrl::readUnlisted(uint32_t key) {
    // The parameters are shown as two bits: NSC_CFG_0 alone reads as 1, NSC_CFG_1 alone as 2, both
    // as 3. It is computed on each read, so a parameter change shows at once.
    if (key == 0x004) return (nscCfg0 ? 1u : 0u) | (nscCfg1 ? 2u : 0u);
    // The key can serve as the offset because the ids of the board secure block start at 0.
    if (key >= 0xFD0 && key <= 0xFFC) return idConstant(kBoardIds, key);
    return 0;
}

// ---- Board secure block ----

void Component__TQB2_SecureCtrl::writeCtrl(uint32_t value, bool everyBit) {
    // Bits 0 and 1 cannot be cleared: writing 0 stores 3. The two debug outputs that belong to
    // them are therefore sent as Set without looking at the value.
    const uint32_t next = value | 3u;
    // Only the outputs whose bit flipped are sent, unless everyBit asks for all of them, as reset
    // does.
    const uint32_t changed = everyBit ? ~0u : (next ^ ctrl);
    // The four debug outputs belong to the board platform; "nsdefslv_out" below is driven on every
    // platform.
    if (platformType == 0) {
        if (bit(changed, 0)) send(dbgen_out, tq::Signal::Set);
        if (bit(changed, 1)) send(niden_out, tq::Signal::Set);
        if (bit(changed, 2)) send(spiden_out, asserted(bit(next, 2)));
        if (bit(changed, 3)) send(spniden_out, asserted(bit(next, 3)));
    }
    if (bit(changed, 16)) send(nsdefslv_out, asserted(bit(next, 16)));
    // Stored before the routes are dropped, because useErrorResponse() reads bit 16 of ctrl when
    // the next refusal is decided.
    ctrl = next;
    applyGatingConfiguration();
}

void Component__TQB2_SecureCtrl::writeCpuWait(uint32_t value, bool everyBit) {
    // On the other platforms the write has no effect at all: neither the register nor an output
    // changes.
    if (platformType != 0) return;
    const uint32_t next = value & 3u;
    // Going from 2 to 3 gives changed = 1, so only "cpuwait_out" 0 is sent and the other CPU sees
    // no repeated signal.
    const uint32_t changed = everyBit ? ~0u : (next ^ cpuWait);
    for (uint32_t i = 0; i < 2; ++i)
        if (bit(changed, i)) send(cpuwait_out[i], asserted(bit(next, i)));
    cpuWait = next;
}

void Component__TQB2_SecureCtrl::writeAhbSelCtrl0(uint32_t value, bool everyBit) {
    // Keeps bits 0 to 3, 8, 9 and 15 to 17. Among them bits 8 and 9 drive the DMA security
    // outputs, while remap() uses bit 16 for kAhbBit16 regions and bit 17 for kAhbSelected ones.
    const uint32_t next = value & 0x0003830Fu;
    // Writing the same value again would only cost the mapper its routes, so it stops here.
    if (!everyBit && next == ahbSelCtrl0) return;
    ahbSelCtrl0 = next;
    send(dma0_secure, levelOf(next, 8));
    send(dma1_secure, levelOf(next, 9));
    // Skipped for the reset call, since resetBlock() applies the gating configuration once
    // everything else is in place.
    if (!everyBit) applyGatingConfiguration();
}

// Writing 1 clears a bit and writing 0 keeps it: 0x23 written with 0x21 leaves 0x02. No route
// depends on this register, so none is dropped.
void Component__TQB2_SecureCtrl::clearSecErrState(uint32_t value) { secErrState &= ~value; }

// ---- Gating ----

void Component__TQB2_SecureCtrl::configureGate(Gate& g, TQB2MemGating& gating, bool watermarks,
                                               uint32_t blockCfg) {
    // The same clamp as in tableWords(), so that the table built here and the highest index
    // reported by blkMax agree.
    const uint32_t cfg = blockCfg > kLargestBlockCfg ? kLargestBlockCfg : blockCfg;
    // Bit 4 of the control word selects the error response, bit 0 the look-up table and bit 1 the
    // watermark range. The range bit has no effect where the platform lacks watermark support.
    g.errorResponse = bit(g.control, 4);
    g.lutEnabled = bit(g.control, 0);
    g.rangeEnabled = bit(g.control, 1) && watermarks;
    g.rangeLow = g.rbar;
    g.rangeHigh = g.rlar;
    // For configuration 3 a block is 1 << 8 = 256 bytes, and a table word with one bit per block
    // spans 32 * 256 = 8192 bytes, which makes 0x400000 / 8192 = 512 words.
    g.blockSize = 1u << (cfg + 5);
    g.lutWordSpan = 32 * g.blockSize;
    g.addressSpan = kGatedSpan;
    // Resizing keeps the words software has already written and fills new ones with 0, so a call
    // with an unchanged block size leaves the table as it was.
    g.lut.resize(kGatedSpan / g.lutWordSpan, 0);
    // remapDecision() is asked of the gating object, not of the Gate, so the settings derived
    // above count only once they are handed over here. The write block, bit 5 of the control word,
    // is not among them; remap() tests it in the Gate itself.
    gating.errorResponse = g.errorResponse;
    gating.lutEnabled = g.lutEnabled;
    gating.rangeEnabled = g.rangeEnabled;
    gating.rangeLow = g.rangeLow;
    gating.rangeHigh = g.rangeHigh;
    gating.blockSize = g.blockSize;
    gating.lutWordSpan = g.lutWordSpan;
    gating.addressSpan = g.addressSpan;
    gating.lut = g.lut;
}

// Routes are dropped last, so that a route asked for again is decided with the new settings.
// Registers that have nothing to do with the gates call this as well, because the slot rules and
// responses in remap() read them and a kept route would hide their change.
void Component__TQB2_SecureCtrl::applyGatingConfiguration() {
    configureGate(flash, flashGating, flashWatermarkSupported, flashBlockCfg);
    configureGate(sram, sramGating, sramWatermarkSupported, sramBlockCfg);
    revokeRoutes();
}

void Component__TQB2_SecureCtrl::revokeRoutes() {
    // The mapper control may be unconnected; there are then no routes to drop.
    if (!bus_mapper_control.allBusMapChanging.isUnbound()) bus_mapper_control.allBusMapChanging();
}

// ---- Subsystem secure block ----

uint32_t Component__TQB2_SecureCtrl::groupStatus(StateSignal_EA (&inputs)[32]) {
    // Builds the status word on demand from the recorded flags, so no separate copy can fall
    // behind. Inputs 4 and 21 asserted give 0x00200010.
    uint32_t status = 0;
    for (uint32_t i = 0; i < 32; ++i)
        if (!inputs[i].getValue.isUnbound() && inputs[i].getValue() == tq::Signal::Set)
            status |= 1u << i;
    return status;
}

// The output is the OR of the group. It is sent on each call, even when the level has not changed.
// The enable registers are not consulted here; ppcSet(), mscSet() and brgSet() apply them when an
// input arrives.
void Component__TQB2_SecureCtrl::driveCombined(StateSignal_EA (&inputs)[32], Signal_EA& output) {
    State combined = tq::Signal::Clear;
    for (uint32_t k = 0; k < 32; ++k)
        if (!inputs[k].getValue.isUnbound() && inputs[k].getValue() == tq::Signal::Set) {
            combined = tq::Signal::Set;
            break;
        }
    send(output, combined);
}

void Component__TQB2_SecureCtrl::clearGroup(StateSignal_EA (&inputs)[32], bool (&flags)[32],
                                            uint32_t bits) {
    for (uint32_t i = 0; i < 32; ++i) {
        if (!bit(bits, i)) continue;
        // The flag is cleared directly as well as through the input, because a setter may ignore
        // the call: mscSet() returns at once for indices above 15, and brgSet() does so for a
        // disabled input.
        flags[i] = false;
        // This lands in the group's own setter, which may drive the combined output while later
        // bits are still set. The callers therefore call driveCombined() once more after the loop.
        if (!inputs[i].setValue.isUnbound()) inputs[i].setValue(tq::Signal::Clear);
    }
}

uint32_t Component__TQB2_SecureCtrl::ppcExpDisable(bool ahb, uint32_t n) const {
    // The masks are separate parameters, gathered in arrays on each call so that a changed
    // parameter is seen.
    const uint32_t ahbMasks[] = {ahbPpcExpDis0, ahbPpcExpDis1, ahbPpcExpDis2, ahbPpcExpDis3};
    const uint32_t apbMasks[] = {apbPpcExpDis0, apbPpcExpDis1, apbPpcExpDis2, apbPpcExpDis3};
    // The index is cut to 0..3, so n = 5 would select mask 1 rather than run past the array.
    return (ahb ? ahbMasks : apbMasks)[n & 3];
}

void Component__TQB2_SecureCtrl::sendRegionUpdate(uint64_t first, uint64_t last,
                                                  uint64_t attribute) {
    // Without a generator, that is before init or with the control unconnected, the update is
    // dropped silently.
    if (!idauUpdateGenerator) return;
    // Four 64-bit words, the last one zero, fill the 32 bytes of the buffer.
    const uint64_t descriptor[4] = {first, last, attribute, 0};
    uint8_t bytes[32];
    // Writes each word lowest byte first whatever the host's byte order: for first = 0x10000000,
    // byte 3 is 0x10 and the other seven are 0.
    for (uint32_t i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(descriptor[i / 8] >> (8 * (i % 8)));
    idauUpdateGenerator->writeBurst(0, bytes, 3, 4, false, nullptr);
}

void Component__TQB2_SecureCtrl::writeSecRespCfg(uint32_t value) {
    uint32_t& r = subsystemSecure[0x010 / 4];
    // The filter's refusals on the subsystem platforms answer by it: no route decided under
    // the old value may survive.
    if (value != r) {
        // Stored before the revocation, since useErrorResponse() reads this word when the next
        // refusal is answered.
        r = value;
        revokeRoutes();
    }
    // Outside the comparison, so a write of the same value still drives the output.
    send(security_resp, r);
}

void Component__TQB2_SecureCtrl::writeNscCfg(uint32_t value) {
    // The reference still holds the old value during both comparisons, so the store has to come
    // last. Stored earlier, no change would be found and no update sent.
    uint32_t& r = subsystemSecure[0x014 / 4];
    // Setting the bit sends the attribute 0x101 | 0x400 = 0x501 for the region, clearing it sends
    // 0x101. An unchanged bit causes no bus write.
    if (bit(value, 0) != bit(r, 0))
        sendRegionUpdate(0x10000000, 0x1FFFFFFF, 0x101u | ((value & 1u) << 10));
    // The same for bit 1, which is moved down to bit 0 before it is shifted into place: 0x503 when
    // set, 0x103 when cleared.
    if (bit(value, 1) != bit(r, 1))
        sendRegionUpdate(0x30000000, 0x3FFFFFFF, 0x103u | (((value >> 1) & 1u) << 10));
    r = value;
}

// The flags go first and the output is worked out from what is left, so "ppc_out" stays asserted
// while another input of the group still is.
void Component__TQB2_SecureCtrl::clearPpc(uint32_t value) {
    clearGroup(ppc_in, ppcAsserted, value);
    driveCombined(ppc_in, ppc_out);
}
void Component__TQB2_SecureCtrl::writePpcEnable(uint32_t value) {
    // The enable word decides about assertions that arrive from now on; one dropped earlier by
    // ppcSet() is not brought back by enabling it.
    subsystemSecure[0x028 / 4] = value;
    driveCombined(ppc_in, ppc_out);
}
void Component__TQB2_SecureCtrl::clearMsc(uint32_t value) {
    // The write mask of the register lets through only bits 16 to 31, which is where mscSet()
    // keeps its flags.
    clearGroup(msc_in, mscAsserted, value);
    driveCombined(msc_in, msc_out);
}
void Component__TQB2_SecureCtrl::writeMscEnable(uint32_t value) {
    subsystemSecure[0x038 / 4] = value;
    driveCombined(msc_in, msc_out);
}
void Component__TQB2_SecureCtrl::clearBrg(uint32_t value) {
    clearGroup(brg_in, brgAsserted, value);
    driveCombined(brg_in, brg_out);
}
void Component__TQB2_SecureCtrl::writeBrgEnable(uint32_t value) {
    subsystemSecure[0x048 / 4] = value;
    driveCombined(brg_in, brg_out);
}

void Component__TQB2_SecureCtrl::writeApbNsPpc0(uint32_t value) {
    // The whole word goes out on the port for the peripheral side to apply; the routes through
    // this component's own filter are dropped afterwards.
    subsystemSecure[0x070 / 4] = value;
    send(apbnsppc0, value);
    applyGatingConfiguration();
}
void Component__TQB2_SecureCtrl::writeApbNsPpc1(uint32_t value) {
    subsystemSecure[0x074 / 4] = value;
    send(apbnsppc1, value);
    applyGatingConfiguration();
}
void Component__TQB2_SecureCtrl::writeApbSpPpc0(uint32_t value) {
    subsystemSecure[0x0B0 / 4] = value;
    // The secure unprivileged bits count only for peripherals that APBNSPPC0 leaves secure: value
    // 7 with APBNSPPC0 = 2 sends 7 & ~2 = 5. The register itself keeps the full 7.
    send(apbpppc0, value & ~subsystemSecure[0x070 / 4]);
    applyGatingConfiguration();
}
void Component__TQB2_SecureCtrl::writeApbSpPpc1(uint32_t value) {
    subsystemSecure[0x0B4 / 4] = value;
    // The same masking with APBNSPPC1, whose single bit decides whether this value or zero is
    // sent.
    send(apbpppc1, value & ~subsystemSecure[0x074 / 4]);
    applyGatingConfiguration();
}
void Component__TQB2_SecureCtrl::writeNsMscExp(uint32_t value) {
    subsystemSecure[0x0D0 / 4] = value;
    // Bits 16 to 19 belong to DMA 0 to 3, and a set bit takes the secure line down: 0x00050000
    // clears the lines of DMA 0 and 2 and sets those of 1 and 3. writeAhbSelCtrl0() drives the
    // first two lines as well, so the latest write to either register determines them.
    send(dma0_secure, levelOf(value, 16));
    send(dma1_secure, levelOf(value, 17));
    send(dma2_secure, levelOf(value, 18));
    send(dma3_secure, levelOf(value, 19));
    applyGatingConfiguration();
}

// ---- Subsystem non-secure block ----

void Component__TQB2_SecureCtrl::writeApbNsPpPc0(uint32_t value) {
    subsystemNonSecure[0x0B0 / 4] = value;
    // The counterpart of writeApbSpPpc0(): only the bits of peripherals marked non-secure pass, so
    // 7 with APBNSPPC0 = 2 sends 2.
    send(apbpppc0, value & subsystemSecure[0x070 / 4]);
    applyGatingConfiguration();
}
void Component__TQB2_SecureCtrl::writeApbNsPpPc1(uint32_t value) {
    subsystemNonSecure[0x0B4 / 4] = value;
    // Masked with the secure block's APBNSPPC1, so the bit goes out only if that peripheral is
    // non-secure.
    send(apbpppc1, value & subsystemSecure[0x074 / 4]);
    applyGatingConfiguration();
}

// ---- Input groups ----

void Component__TQB2_SecureCtrl::mpcSet(uint32_t n, State s) {
    // This group has no enable register here: each change of an input is recorded and passed on to
    // "mpc_out".
    mpcAsserted[n] = s == tq::Signal::Set;
    driveCombined(mpc_in, mpc_out);
}
State Component__TQB2_SecureCtrl::mpcGet(uint32_t n) { return asserted(mpcAsserted[n]); }

void Component__TQB2_SecureCtrl::ppcSet(uint32_t n, State s) {
    // An assertion while disabled is dropped; a release always counts.
    if (!bit(subsystemSecure[0x028 / 4], n) && s == tq::Signal::Set) return;
    // The flag is stored first because driveCombined() reads it back through ppcGet().
    ppcAsserted[n] = s == tq::Signal::Set;
    driveCombined(ppc_in, ppc_out);
}
State Component__TQB2_SecureCtrl::ppcGet(uint32_t n) { return asserted(ppcAsserted[n]); }

// Input n (0..15) keeps its flag at n + 16, where its enable bit is.
void Component__TQB2_SecureCtrl::mscSet(uint32_t n, State s) {
    // All 32 ports are bound, but only 16 have a flag. The test also keeps n + 16 within the array
    // and within the word that bit() shifts.
    if (n > 15) return;
    // Follows the rule of the PPC group: an assertion while disabled is dropped, a release is
    // recorded either way.
    if (!bit(subsystemSecure[0x038 / 4], n + 16) && s == tq::Signal::Set) return;
    mscAsserted[n + 16] = s == tq::Signal::Set;
    driveCombined(msc_in, msc_out);
}
// Indexed without the shift by 16, so what arrives at input 2 is read back at index 18. That is
// how groupStatus() puts it at bit 18, in line with the enable and clear registers.
State Component__TQB2_SecureCtrl::mscGet(uint32_t n) { return asserted(mscAsserted[n]); }

// The bridge group records like the PPC group, but a disabled input is not seen at all.
void Component__TQB2_SecureCtrl::brgSet(uint32_t n, State s) {
    // Unlike in the PPC group this also covers a release: the flag of an input disabled after it
    // was asserted stays set until clearBrg(), a reset, or a release that comes after it is
    // enabled again.
    if (!bit(subsystemSecure[0x048 / 4], n)) return;
    brgAsserted[n] = s == tq::Signal::Set;
    driveCombined(brg_in, brg_out);
}
State Component__TQB2_SecureCtrl::brgGet(uint32_t n) { return asserted(brgAsserted[n]); }

// ---- Filter ----

uint32_t Component__TQB2_SecureCtrl::filter(const pv::TransactionAttributes*, uint64_t, bool) {
    // The arguments play no part: the result is 0 for the board platform and 1 for all the others.
    return platformType == 0 ? 0 : 1;
}

const S::SecurityRegion& Component__TQB2_SecureCtrl::findSecurityRegion(uint64_t address) const {
    // Rows of the other map are skipped in the scan, as both share one table. The reference
    // returned points into constant data and stays valid.
    const MapOf map = platformType == 0 ? BoardMap : SubsystemMap;
    // The override record comes first in each map.
    for (const RegionRow& row : kRegionRows)
        if (row.map == map && address >= row.region.first && address <= row.region.last)
            return row.region;
    // Reached only by addresses of 4 GiB and more, since each map is checked to cover everything
    // below.
    return kBeyondTheMap;
}

bool Component__TQB2_SecureCtrl::useErrorResponse(uint32_t kind, bool nonSecure) const {
    // On the subsystem platforms the one response bit of SECRESPCFG decides, whatever the region
    // or the security of the access.
    if (platformType != 0) return subsystemSecure[0x010 / 4] != 0;
    // For flash and SRAM a secure access always gets the error, while a non-secure one gets it
    // only with bit 4 of that gate's control word set, and otherwise reads as zero.
    if (kind == kFlash) return bit(flash.control, 4) || !nonSecure;
    if (kind == kSram) return bit(sram.control, 4) || !nonSecure;
    // The other regions follow bit 16 of CTRL, the same bit that drives "nsdefslv_out".
    return bit(ctrl, 16);
}

void Component__TQB2_SecureCtrl::pulseSecureError() {
    // A pulse, not a level: the line is back down when the call returns. What lasts is the bit in
    // SecErrState, where there is one.
    send(SecureErrorIRQ, tq::Signal::Set);
    send(SecureErrorIRQ, tq::Signal::Clear);
}

void Component__TQB2_SecureCtrl::TQB2MemGating::recordViolation(const pv::RemapRequest*,
                                                                const Access&, bool, bool, bool) {
    // The details of the access are ignored; the bit tells only which gate refused. The bit is set
    // before the pulse, so that a handler reacting to the interrupt finds it.
    if (statusWord) *statusWord |= 1u << statusBit;
    if (owner) owner->pulseSecureError();
}

// A refusal is answered here and its channel dropped, so the next access is decided (and
// recorded) again.
uint32_t Component__TQB2_SecureCtrl::refuse(pv::RemapRequest& request, uint32_t kind,
                                            bool nonSecure, int errorBit) {
    // A negative errorBit leaves SecErrState as it is, but the interrupt is pulsed all the same.
    if (errorBit >= 0) secErrState |= 1u << errorBit;
    pulseSecureError();
    const bool error = useErrorResponse(kind, nonSecure);
    request.revokeChannel = 1;
    MemGating::respondRefused(request, error);
    // The code returned has to match the answer given just before, which is why both come from the
    // same variable.
    return error ? MemGating::kAbort : MemGating::kReadAsZero;
}

// The non-secure alias of a slot needs its SEL bit; an unprivileged access also needs its SAP
// (secure) or NSAP (non-secure) bit. The secure alias serves only secure accesses.
uint32_t Component__TQB2_SecureCtrl::slotRule(pv::RemapRequest& request, uint32_t kind,
                                              const pv::TransactionAttributes& a, bool nsRegion,
                                              uint32_t sel, uint32_t sap, uint32_t nsap,
                                              int errorBit, uint32_t mask) {
    // With only bit 3 set in sel and nsap, a non-secure unprivileged access to the non-secure
    // alias of slot 3 passes. It is refused at slot 4 by the SEL test, and at the secure alias of
    // slot 3 whatever the registers say.
    const bool nonSecure = a.isNonSecure();
    if (nonSecure && !nsRegion) return refuse(request, kind, nonSecure, errorBit);
    // Applies to secure accesses too: once a slot is not selected as non-secure, its non-secure
    // alias is closed to everyone.
    if (nsRegion && (sel & mask) == 0) return refuse(request, kind, nonSecure, errorBit);
    // From here on only the privilege bits are left to check, and they bind unprivileged accesses
    // alone.
    if (a.isPrivileged()) return MemGating::kRoute;
    if (((nonSecure ? nsap : sap) & mask) != 0) return MemGating::kRoute;
    return refuse(request, kind, nonSecure, errorBit);
}

// Every decision here reads the access's own attributes. The mapper keeps a route in the
// channel of the master that asked, and a master keeps one channel per attribute set, so a
// route decided for one security or privilege never serves another; register changes drop
// every route. Only the write block of the flash and SRAM gates tells the directions apart:
// every other route holds for reads and writes alike, and a grant over it may serve both.
uint32_t Component__TQB2_SecureCtrl::remap(pv::RemapRequest& request) {
    // The default for all the paths below; only the gate case takes it back.
    request.bothDirections = 1;
    // Set before any lookup, so with gating disabled no address is refused, counted or signalled,
    // reserved regions included.
    if (disableGating) return MemGating::kRoute;
    // The live attributes are preferred when the request carries them; its own copy is the
    // fallback.
    const Attributes& a = request.liveAttributes ? *request.liveAttributes : request.attributes;
    if (a.isDebug()) return MemGating::kRoute;
    const bool nonSecure = a.isNonSecure();
    const uint64_t address = request.address;
    const SecurityRegion& region = findSecurityRegion(address);
    const bool nsRegion = region.nsRegion != 0;
    // One bit per 4 KiB page within a 64 KiB region: 0x40013000 is page 3, so slot = 1 << 3 = 8.
    // The bit is matched against the SEL, SAP and NSAP words.
    const uint32_t slot = 1u << ((address >> 12) & 0xF);
    // Bit numbers in SecErrState, next to bits 0 and 1 of the gates; -1 tells refuse() to set
    // none.
    constexpr int kAhbError = 4, kApbError = 5, kNoErrorBit = -1;
    switch (region.kind) {
        case kFlash:
        case kSram: {
            // The board's gates do not apply on the subsystem platforms, where flash and SRAM are
            // routed without a check.
            if (platformType != 0) return MemGating::kRoute;
            const bool isFlash = region.kind == kFlash;
            const Gate& g = isFlash ? flash : sram;
            // The write block stops secure and non-secure writes alike, and is tested before the
            // gate. It returns a code without going through refuse(), so neither SecErrState nor
            // the interrupt reports such a write.
            const bool writesBlocked = bit(g.control, 5);
            if (!request.isReadRequest() && writesBlocked)
                return useErrorResponse(region.kind, nonSecure) ? MemGating::kAbort
                                                                : MemGating::kReadAsZero;
            const uint32_t decision =
                (isFlash ? flashGating : sramGating)
                    .remapDecision(&request, static_cast<uint32_t>(address), nonSecure, nsRegion);
            // The gate tells no direction apart; with writes blocked a read's route serves
            // reads only.
            if (writesBlocked) request.bothDirections = 0;
            return decision;
        }
        case kApbSlots:
            // These slots are governed by board registers, so the subsystem platforms route them
            // unchecked; the same holds for the AHB slots below.
            if (platformType != 0) return MemGating::kRoute;
            return slotRule(request, region.kind, a, nsRegion, apbSelCtrl0, apbSapCtrl0,
                            apbNsApCtrl0, kApbError, slot);
        case kAhbSlots:
            if (platformType != 0) return MemGating::kRoute;
            return slotRule(request, region.kind, a, nsRegion, ahbSelCtrl0, ahbSapCtrl0,
                            ahbNsApCtrl0, kAhbError, slot);
        case kAhbSelected:
            // Like slotRule(), but for a region with the single select bit 17 and no unprivileged
            // registers, so the privilege of the access is not looked at. It applies on every
            // platform.
            if (nonSecure && !nsRegion) return refuse(request, region.kind, nonSecure, kAhbError);
            if (nsRegion && !bit(ahbSelCtrl0, 17))
                return refuse(request, region.kind, nonSecure, kAhbError);
            return MemGating::kRoute;
        case kAhbBit16:
            // The whole region hangs on bit 16 of the three AHB words in place of a bit per page,
            // so the address inside it makes no difference.
            return slotRule(request, region.kind, a, nsRegion, ahbSelCtrl0, ahbSapCtrl0,
                            ahbNsApCtrl0, kAhbError, 1u << 16);
        case kReserved:
            // Nothing lies behind a reserved region. A secure access gets an abort without being
            // recorded or signalled.
            if (!nonSecure) return MemGating::kAbort;
            // A non-secure access to a non-secure alias breaks no security rule, so it is answered
            // without an interrupt; CTRL or SECRESPCFG picks the answer.
            if (nsRegion)
                return useErrorResponse(region.kind, nonSecure) ? MemGating::kAbort
                                                                : MemGating::kReadAsZero;
            // Here non-secure software touched a secure alias: the interrupt is pulsed, but no bit
            // of SecErrState stands for this case.
            return refuse(request, region.kind, nonSecure, kNoErrorBit);
        // Kinds without a rule of their own pass unfiltered.
        default:
            return MemGating::kRoute;
    }
}

QN_DEFINE_GENERATED_COMPONENT(TQB2_SecureCtrl)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
