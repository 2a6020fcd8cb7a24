// The 32-bit register objects of the power policy units. A unit owns its registers and enters
// them in its register map; bus and debugger accesses reach read and write through that map,
// and reset restores the reset value. Access codes: 0 read-only, 1 write-only, 2 read-write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace KitsNS {

class noncopyable {
  protected:
    noncopyable() = default;
    ~noncopyable() = default;

  public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

enum AccessCode : uint32_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

class RegisterBase : noncopyable {
  public:
    RegisterBase(uint32_t resetValue, uint32_t access, std::string name, std::string description)
        : description_(std::move(description)),
          name_(std::move(name)),
          resetValue_(resetValue),
          access_(access) {}
    virtual uint32_t read() = 0;
    virtual void write(uint32_t value) = 0;
    virtual void reset() = 0;
    virtual ~RegisterBase() = default;

    const std::string& getName() const { return name_; }
    const std::string& getDescription() const { return description_; }
    uint32_t getAccess() const { return access_; }
    uint32_t getResetValue() const { return resetValue_; }

  private:
    std::string description_;
    std::string name_;
    uint32_t resetValue_;
    uint32_t access_;
};

// A plain word of which only the mask bits are writable; reset stores the reset value as given.
class RegisterMasked : public RegisterBase {
  public:
    RegisterMasked(uint32_t resetValue, uint32_t mask, uint32_t access, std::string name,
                   std::string description)
        : RegisterBase(resetValue, access, std::move(name), std::move(description)),
          mask_(mask),
          value_(resetValue) {}
    uint32_t read() override { return value_; }
    void write(uint32_t v) override { value_ = (v & mask_) | (value_ & ~mask_); }
    void reset() override { value_ = getResetValue(); }

  private:
    uint32_t mask_;
    uint32_t value_;
};

// A word that keeps only the bits of its fields (Mask) and always reads the Forced bits as one.
template <uint32_t Mask, uint32_t Forced = 0>
class BitField {
  public:
    static constexpr uint32_t kMask = Mask;
    static constexpr uint32_t kForced = Forced;

    BitField(uint32_t v = 0) : word_((v & Mask) | Forced) {}
    operator uint32_t() const { return word_; }

    bool bit(unsigned n) const { return (word_ >> n) & 1u; }
    void setBit(unsigned n, bool on) {
        *this = BitField(on ? word_ | (1u << n) : word_ & ~(1u << n));
    }
    uint32_t field(unsigned lsb, unsigned width) const {
        return (word_ >> lsb) & ((1u << width) - 1u);
    }
    void setField(unsigned lsb, unsigned width, uint32_t v) {
        const uint32_t m = ((1u << width) - 1u) << lsb;
        *this = BitField((word_ & ~m) | ((v << lsb) & m));
    }

  private:
    uint32_t word_;
};

// A register whose value is a field word T: writes keep T's fields, reset stores T(reset value).
template <class T>
class RegisterField : public RegisterBase {
  public:
    RegisterField(uint32_t resetValue, uint32_t access, std::string name, std::string description)
        : RegisterBase(resetValue, access, std::move(name), std::move(description)),
          value(resetValue) {}
    uint32_t read() override { return value; }
    void write(uint32_t v) override { value = T(v); }
    void reset() override { value = T(getResetValue()); }

    T value;
};

// A field register that knows its owning unit, for the registers whose writes have behaviour.
template <class Owner, class T>
class RegisterFieldWithCallback : public RegisterField<T> {
  public:
    using RegisterField<T>::RegisterField;
    virtual void setOwner(Owner* owner) { owner_ = owner; }

  protected:
    Owner* owner_ = nullptr;
};

}  // namespace KitsNS
