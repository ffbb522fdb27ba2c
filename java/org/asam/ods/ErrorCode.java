package org.asam.ods;

/** The ODS error code of an AoException. Equal when their values are equal. */
public final class ErrorCode {
    public static final int _AO_UNKNOWN_ERROR = 0;
    public static final ErrorCode AO_UNKNOWN_ERROR = new ErrorCode(_AO_UNKNOWN_ERROR);
    public static final int _AO_ACCESS_DENIED = 1;
    public static final ErrorCode AO_ACCESS_DENIED = new ErrorCode(_AO_ACCESS_DENIED);
    public static final int _AO_BAD_OPERATION = 2;
    public static final ErrorCode AO_BAD_OPERATION = new ErrorCode(_AO_BAD_OPERATION);
    public static final int _AO_BAD_PARAMETER = 3;
    public static final ErrorCode AO_BAD_PARAMETER = new ErrorCode(_AO_BAD_PARAMETER);
    public static final int _AO_CONNECT_FAILED = 4;
    public static final ErrorCode AO_CONNECT_FAILED = new ErrorCode(_AO_CONNECT_FAILED);
    public static final int _AO_CONNECT_REFUSED = 5;
    public static final ErrorCode AO_CONNECT_REFUSED = new ErrorCode(_AO_CONNECT_REFUSED);
    public static final int _AO_CONNECTION_LOST = 6;
    public static final ErrorCode AO_CONNECTION_LOST = new ErrorCode(_AO_CONNECTION_LOST);
    public static final int _AO_DUPLICATE_BASE_ATTRIBUTE = 7;
    public static final ErrorCode AO_DUPLICATE_BASE_ATTRIBUTE = new ErrorCode(_AO_DUPLICATE_BASE_ATTRIBUTE);
    public static final int _AO_DUPLICATE_NAME = 8;
    public static final ErrorCode AO_DUPLICATE_NAME = new ErrorCode(_AO_DUPLICATE_NAME);
    public static final int _AO_DUPLICATE_VALUE = 9;
    public static final ErrorCode AO_DUPLICATE_VALUE = new ErrorCode(_AO_DUPLICATE_VALUE);
    public static final int _AO_HAS_INSTANCES = 10;
    public static final ErrorCode AO_HAS_INSTANCES = new ErrorCode(_AO_HAS_INSTANCES);
    public static final int _AO_HAS_REFERENCES = 11;
    public static final ErrorCode AO_HAS_REFERENCES = new ErrorCode(_AO_HAS_REFERENCES);
    public static final int _AO_IMPLEMENTATION_PROBLEM = 12;
    public static final ErrorCode AO_IMPLEMENTATION_PROBLEM = new ErrorCode(_AO_IMPLEMENTATION_PROBLEM);
    public static final int _AO_INCOMPATIBLE_UNITS = 13;
    public static final ErrorCode AO_INCOMPATIBLE_UNITS = new ErrorCode(_AO_INCOMPATIBLE_UNITS);
    public static final int _AO_INVALID_ASAM_PATH = 14;
    public static final ErrorCode AO_INVALID_ASAM_PATH = new ErrorCode(_AO_INVALID_ASAM_PATH);
    public static final int _AO_INVALID_ATTRIBUTE_TYPE = 15;
    public static final ErrorCode AO_INVALID_ATTRIBUTE_TYPE = new ErrorCode(_AO_INVALID_ATTRIBUTE_TYPE);
    public static final int _AO_INVALID_BASE_ELEMENT = 16;
    public static final ErrorCode AO_INVALID_BASE_ELEMENT = new ErrorCode(_AO_INVALID_BASE_ELEMENT);
    public static final int _AO_INVALID_BASETYPE = 17;
    public static final ErrorCode AO_INVALID_BASETYPE = new ErrorCode(_AO_INVALID_BASETYPE);
    public static final int _AO_INVALID_BUILDUP_FUNCTION = 18;
    public static final ErrorCode AO_INVALID_BUILDUP_FUNCTION = new ErrorCode(_AO_INVALID_BUILDUP_FUNCTION);
    public static final int _AO_INVALID_COLUMN = 19;
    public static final ErrorCode AO_INVALID_COLUMN = new ErrorCode(_AO_INVALID_COLUMN);
    public static final int _AO_INVALID_COUNT = 20;
    public static final ErrorCode AO_INVALID_COUNT = new ErrorCode(_AO_INVALID_COUNT);
    public static final int _AO_INVALID_DATATYPE = 21;
    public static final ErrorCode AO_INVALID_DATATYPE = new ErrorCode(_AO_INVALID_DATATYPE);
    public static final int _AO_INVALID_ELEMENT = 22;
    public static final ErrorCode AO_INVALID_ELEMENT = new ErrorCode(_AO_INVALID_ELEMENT);
    public static final int _AO_INVALID_LENGTH = 23;
    public static final ErrorCode AO_INVALID_LENGTH = new ErrorCode(_AO_INVALID_LENGTH);
    public static final int _AO_INVALID_ORDINALNUMBER = 24;
    public static final ErrorCode AO_INVALID_ORDINALNUMBER = new ErrorCode(_AO_INVALID_ORDINALNUMBER);
    public static final int _AO_INVALID_RELATION = 25;
    public static final ErrorCode AO_INVALID_RELATION = new ErrorCode(_AO_INVALID_RELATION);
    public static final int _AO_INVALID_RELATION_RANGE = 26;
    public static final ErrorCode AO_INVALID_RELATION_RANGE = new ErrorCode(_AO_INVALID_RELATION_RANGE);
    public static final int _AO_INVALID_RELATION_TYPE = 27;
    public static final ErrorCode AO_INVALID_RELATION_TYPE = new ErrorCode(_AO_INVALID_RELATION_TYPE);
    public static final int _AO_INVALID_RELATIONSHIP = 28;
    public static final ErrorCode AO_INVALID_RELATIONSHIP = new ErrorCode(_AO_INVALID_RELATIONSHIP);
    public static final int _AO_INVALID_SET_TYPE = 29;
    public static final ErrorCode AO_INVALID_SET_TYPE = new ErrorCode(_AO_INVALID_SET_TYPE);
    public static final int _AO_INVALID_SMATLINK = 30;
    public static final ErrorCode AO_INVALID_SMATLINK = new ErrorCode(_AO_INVALID_SMATLINK);
    public static final int _AO_INVALID_SUBMATRIX = 31;
    public static final ErrorCode AO_INVALID_SUBMATRIX = new ErrorCode(_AO_INVALID_SUBMATRIX);
    public static final int _AO_IS_BASE_ATTRIBUTE = 32;
    public static final ErrorCode AO_IS_BASE_ATTRIBUTE = new ErrorCode(_AO_IS_BASE_ATTRIBUTE);
    public static final int _AO_IS_BASE_RELATION = 33;
    public static final ErrorCode AO_IS_BASE_RELATION = new ErrorCode(_AO_IS_BASE_RELATION);
    public static final int _AO_IS_MEASUREMENT_MATRIX = 34;
    public static final ErrorCode AO_IS_MEASUREMENT_MATRIX = new ErrorCode(_AO_IS_MEASUREMENT_MATRIX);
    public static final int _AO_MATH_ERROR = 35;
    public static final ErrorCode AO_MATH_ERROR = new ErrorCode(_AO_MATH_ERROR);
    public static final int _AO_MISSING_APPLICATION_ELEMENT = 36;
    public static final ErrorCode AO_MISSING_APPLICATION_ELEMENT = new ErrorCode(_AO_MISSING_APPLICATION_ELEMENT);
    public static final int _AO_MISSING_ATTRIBUTE = 37;
    public static final ErrorCode AO_MISSING_ATTRIBUTE = new ErrorCode(_AO_MISSING_ATTRIBUTE);
    public static final int _AO_MISSING_RELATION = 38;
    public static final ErrorCode AO_MISSING_RELATION = new ErrorCode(_AO_MISSING_RELATION);
    public static final int _AO_MISSING_VALUE = 39;
    public static final ErrorCode AO_MISSING_VALUE = new ErrorCode(_AO_MISSING_VALUE);
    public static final int _AO_NO_MEMORY = 40;
    public static final ErrorCode AO_NO_MEMORY = new ErrorCode(_AO_NO_MEMORY);
    public static final int _AO_NO_PATH_TO_ELEMENT = 41;
    public static final ErrorCode AO_NO_PATH_TO_ELEMENT = new ErrorCode(_AO_NO_PATH_TO_ELEMENT);
    public static final int _AO_NOT_FOUND = 42;
    public static final ErrorCode AO_NOT_FOUND = new ErrorCode(_AO_NOT_FOUND);
    public static final int _AO_NOT_IMPLEMENTED = 43;
    public static final ErrorCode AO_NOT_IMPLEMENTED = new ErrorCode(_AO_NOT_IMPLEMENTED);
    public static final int _AO_NOT_UNIQUE = 44;
    public static final ErrorCode AO_NOT_UNIQUE = new ErrorCode(_AO_NOT_UNIQUE);
    public static final int _AO_OPEN_MODE_NOT_SUPPORTED = 45;
    public static final ErrorCode AO_OPEN_MODE_NOT_SUPPORTED = new ErrorCode(_AO_OPEN_MODE_NOT_SUPPORTED);
    public static final int _AO_SESSION_LIMIT_REACHED = 46;
    public static final ErrorCode AO_SESSION_LIMIT_REACHED = new ErrorCode(_AO_SESSION_LIMIT_REACHED);
    public static final int _AO_SESSION_NOT_ACTIVE = 47;
    public static final ErrorCode AO_SESSION_NOT_ACTIVE = new ErrorCode(_AO_SESSION_NOT_ACTIVE);
    public static final int _AO_TRANSACTION_ALREADY_ACTIVE = 48;
    public static final ErrorCode AO_TRANSACTION_ALREADY_ACTIVE = new ErrorCode(_AO_TRANSACTION_ALREADY_ACTIVE);
    public static final int _AO_TRANSACTION_NOT_ACTIVE = 49;
    public static final ErrorCode AO_TRANSACTION_NOT_ACTIVE = new ErrorCode(_AO_TRANSACTION_NOT_ACTIVE);
    public static final int _AO_HAS_BASE_RELATION = 50;
    public static final ErrorCode AO_HAS_BASE_RELATION = new ErrorCode(_AO_HAS_BASE_RELATION);
    public static final int _AO_HAS_BASE_ATTRIBUTE = 51;
    public static final ErrorCode AO_HAS_BASE_ATTRIBUTE = new ErrorCode(_AO_HAS_BASE_ATTRIBUTE);
    public static final int _AO_UNKNOWN_UNIT = 52;
    public static final ErrorCode AO_UNKNOWN_UNIT = new ErrorCode(_AO_UNKNOWN_UNIT);
    public static final int _AO_NO_SCALING_COLUMN = 53;
    public static final ErrorCode AO_NO_SCALING_COLUMN = new ErrorCode(_AO_NO_SCALING_COLUMN);
    public static final int _AO_QUERY_TYPE_INVALID = 54;
    public static final ErrorCode AO_QUERY_TYPE_INVALID = new ErrorCode(_AO_QUERY_TYPE_INVALID);
    public static final int _AO_QUERY_INVALID = 55;
    public static final ErrorCode AO_QUERY_INVALID = new ErrorCode(_AO_QUERY_INVALID);
    public static final int _AO_QUERY_PROCESSING_ERROR = 56;
    public static final ErrorCode AO_QUERY_PROCESSING_ERROR = new ErrorCode(_AO_QUERY_PROCESSING_ERROR);
    public static final int _AO_QUERY_TIMEOUT_EXCEEDED = 57;
    public static final ErrorCode AO_QUERY_TIMEOUT_EXCEEDED = new ErrorCode(_AO_QUERY_TIMEOUT_EXCEEDED);
    public static final int _AO_QUERY_INCOMPLETE = 58;
    public static final ErrorCode AO_QUERY_INCOMPLETE = new ErrorCode(_AO_QUERY_INCOMPLETE);
    public static final int _AO_QUERY_INVALID_RESULTTYPE = 59;
    public static final ErrorCode AO_QUERY_INVALID_RESULTTYPE = new ErrorCode(_AO_QUERY_INVALID_RESULTTYPE);
    public static final int _AO_INVALID_VALUEMATRIX_STRUCTURE = 60;
    public static final ErrorCode AO_INVALID_VALUEMATRIX_STRUCTURE = new ErrorCode(_AO_INVALID_VALUEMATRIX_STRUCTURE);

    private final int value;

    public ErrorCode(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static ErrorCode from_int(int value) {
        return new ErrorCode(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof ErrorCode && (((ErrorCode) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "ErrorCode(" + value + ")";
    }
}
