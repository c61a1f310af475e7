#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace kst::json
{

struct Member;
struct Members;

/** A parsed JSON value as the program's readers use it. Unlike the framework's var, an object
    finds a key through a hash table and is built without comparing each new key with every
    earlier one, so reading a file with a great many keys takes time in proportion to its size.

    Scalars are held as the framework's var holds them (null and a missing value are void, whole
    numbers int or int64, other numbers double), so their conversions are the var's own. Copies
    share the same arrays and objects, which are never changed after parsing. */
class Value
{
public:
    Value() = default;
    explicit Value (juce::var scalarValue);

    static Value makeArray (std::vector<Value> items);

    /** An object of members in this order; each name must occur once. */
    static Value makeObject (std::vector<Member> members);

    /** The same value as a var tree. Building a framework object takes time that grows with the
        square of its key count: for values made by the program, never for what a file holds. */
    juce::var toVar() const;

    /** A var tree as a value; linear in its size. */
    static Value fromVar (const juce::var& value);

    bool isVoid() const noexcept { return kind == Kind::scalar && scalar.isVoid(); }
    bool isObject() const noexcept { return kind == Kind::object; }
    bool isArray() const noexcept { return kind == Kind::array; }
    bool isString() const noexcept { return kind == Kind::scalar && scalar.isString(); }
    bool isBool() const noexcept { return kind == Kind::scalar && scalar.isBool(); }
    bool isInt() const noexcept { return kind == Kind::scalar && scalar.isInt(); }
    bool isInt64() const noexcept { return kind == Kind::scalar && scalar.isInt64(); }
    bool isDouble() const noexcept { return kind == Kind::scalar && scalar.isDouble(); }

    /** A scalar's text as the var gives it; an array or object gives an empty text (a var would
        give a memory address). */
    juce::String toString() const;

    /** A scalar's number as the var converts it; an array or object gives 0. */
    explicit operator double() const;
    explicit operator int() const;
    explicit operator juce::int64() const;

    /** A scalar's truth as the var converts it; an array or object is true. */
    explicit operator bool() const;

    /** The member of an object with this exact name, or a void value. */
    const Value& operator[] (const juce::String& name) const;
    const Value& operator[] (const char* name) const { return (*this)[juce::String (name)]; }
    bool hasProperty (const juce::String& name) const;

    /** The items of an array, or nullptr. */
    const std::vector<Value>* getArray() const noexcept { return kind == Kind::array ? items.get() : nullptr; }

    /** The members of an object in their order, or nullptr. */
    const std::vector<Member>* getMembers() const noexcept;

private:
    enum class Kind
    {
        scalar,
        array,
        object
    };

    Kind kind = Kind::scalar;
    juce::var scalar;
    std::shared_ptr<const std::vector<Value>> items;
    std::shared_ptr<const Members> members;
};

struct Member
{
    juce::String name;
    Value value;
};

struct Members
{
    std::vector<Member> list;
    std::unordered_map<juce::String, size_t> index; ///< name to position in `list`
};

} // namespace kst::json
