package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class T_ExternalReference {
    public String description;
    public String mimeType;
    public String location;

    public T_ExternalReference() {
    }

    public T_ExternalReference(String description, String mimeType, String location) {
        this.description = description;
        this.mimeType = mimeType;
        this.location = location;
    }
}
