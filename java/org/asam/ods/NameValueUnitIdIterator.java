package org.asam.ods;

/** An iterator over the rest of an attribute's values. */
public interface NameValueUnitIdIterator {
}
