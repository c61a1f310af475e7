/*
 * Implements Value, a JSON tree that is not changed after it is built, whose arrays and objects
 * sit behind shared pointers so that copies share them. An object keeps its members in order
 * beside a hash index from name to position. makeArray and makeObject build containers, and toVar
 * and fromVar convert to and from the framework's var trees recursively. Each accessor falls back
 * to void, empty text, 0 or true when the value is not the kind asked for.
 */
#include "model/JsonValue.h"

namespace kst::json
{

Value::Value (juce::var scalarValue)
    : scalar (std::move (scalarValue))
{
    // Containers must come through makeArray or makeObject; a var holding one here would be tagged
    // scalar.
    jassert (! scalar.isObject() && ! scalar.isArray());
}

Value Value::makeArray (std::vector<Value> list)
{
    Value v;
    v.kind = Kind::array;
    v.items = std::make_shared<const std::vector<Value>> (std::move (list));
    return v;
}

Value Value::makeObject (std::vector<Member> list)
{
    auto made = std::make_shared<Members>();
    made->index.reserve (list.size());
    // emplace keeps the first position of a repeated name: for "a", "b", "a" the index holds 2
    // entries against 3 members, and "a" finds position 0.
    for (size_t i = 0; i < list.size(); ++i)
        made->index.emplace (list[i].name, i);
    jassert (made->index.size() == list.size());
    made->list = std::move (list);

    Value v;
    v.kind = Kind::object;
    v.members = std::move (made);
    return v;
}

juce::var Value::toVar() const
{
    if (kind == Kind::array)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) items->size());
        for (const auto& item : *items)
            list.add (item.toVar());
        return list;
    }
    if (kind == Kind::object)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        // Members are set in list order, so the var object sees them in that order.
        for (const auto& member : members->list)
            object->setProperty (member.name, member.value.toVar());
        return object.get();
    }
    return scalar;
}

Value Value::fromVar (const juce::var& value)
{
    // Each nested array or object recurses once, building its items bottom-up.
    if (const auto* list = value.getArray())
    {
        std::vector<Value> items;
        items.reserve ((size_t) list->size());
        for (const auto& item : *list)
            items.push_back (fromVar (item));
        return makeArray (std::move (items));
    }
    if (auto* object = value.getDynamicObject())
    {
        // A var's property names are distinct already.
        std::vector<Member> list;
        list.reserve ((size_t) object->getProperties().size());
        for (const auto& property : object->getProperties())
            list.push_back ({ property.name.toString(), fromVar (property.value) });
        return makeObject (std::move (list));
    }
    // Methods and binary data never come from a parsed text; they read as void.
    if (value.isMethod() || value.isBinaryData())
        return {};
    return Value (value);
}

juce::String Value::toString() const
{
    return kind == Kind::scalar ? scalar.toString() : juce::String();
}

Value::operator double() const
{
    return kind == Kind::scalar ? static_cast<double> (scalar) : 0.0;
}

Value::operator int() const
{
    return kind == Kind::scalar ? static_cast<int> (scalar) : 0;
}

Value::operator juce::int64() const
{
    return kind == Kind::scalar ? static_cast<juce::int64> (scalar) : 0;
}

Value::operator bool() const
{
    return kind == Kind::scalar ? static_cast<bool> (scalar) : true;
}

const Value& Value::operator[] (const juce::String& name) const
{
    // A static void value returned by reference lets lookups chain on absent keys, as v["a"]["b"]
    // on a non-object gives void.
    static const Value missing;
    if (kind != Kind::object)
        return missing;
    const auto found = members->index.find (name);
    return found != members->index.end() ? members->list[found->second].value : missing;
}

bool Value::hasProperty (const juce::String& name) const
{
    return kind == Kind::object && members->index.count (name) != 0;
}

const std::vector<Member>* Value::getMembers() const noexcept
{
    return kind == Kind::object ? &members->list : nullptr;
}

} // namespace kst::json
